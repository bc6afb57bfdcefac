'use strict';
// drelocrypt: query strings carried inside URLs as checked, optionally
// enciphered tokens (Node.js binding of the dreloCrypt library).
//
// Every token byte comes from the library; this layer checks arguments and
// turns failures into exceptions.  encode, decode and decodeParams run on
// the calling thread, or on the thread pool when given a callback;
// encodeAsync, decodeAsync and decodeParamsAsync return promises.
const native = require('./lib/native');
const args = require('./lib/arguments');
const { paramPairs } = require('./lib/params');
const { DreloError, InvalidTokenError, ExpiredTokenError, KeyError, errorFor } = require('./lib/errors');

const codes = Object.freeze({ ...native.codes });
// What the addon writes beside a call's result: the token's mode, the
// core's reason for a failure and the EXP of an expired token.
const status = native.status;

// The option names of each call (a switch: checked on every call).
function isEncodeOption(name) {
  switch (name) {
    case 'mode': case 'keyDir': case 'expiresIn': case 'now': return true;
    default: return false;
  }
}
const ENCODE_OPTIONS = 'mode, keyDir, expiresIn, now';

function isDecodeOption(name) {
  switch (name) {
    case 'keyDir': case 'modes': case 'requireExpiry': case 'leeway': case 'now': return true;
    default: return false;
  }
}
const DECODE_OPTIONS = 'keyDir, modes, requireExpiry, leeway, now';
const NO_LIFETIME = -1;

// ---------------------------------------------------------------- requests

function encodeRequest(query, options) {
  args.checkText('query', query);
  const opts = args.options(options, isEncodeOption, ENCODE_OPTIONS);
  const mode = opts.mode === undefined ? 1 : args.modeValue(opts.mode);
  const keyDir = args.tokenKeyDir(opts.keyDir);
  let expiresIn = NO_LIFETIME;
  let now;
  if (opts.expiresIn !== undefined) {
    expiresIn = args.seconds('expiresIn', opts.expiresIn);
    if (opts.now !== undefined) now = args.seconds('now', opts.now, { negative: true });
  } else if (opts.now !== undefined) {
    throw args.typeError('now is only used with expiresIn', 'ERR_INVALID_ARG_VALUE');
  }
  return [query, keyDir, mode, expiresIn, now];
}

function decodeRequest(options) {
  const opts = args.options(options, isDecodeOption, DECODE_OPTIONS);
  const keyDirs = args.keyDirList(opts.keyDir);
  const modes = args.modeMask(opts.modes);
  const now = opts.now === undefined ? undefined : args.seconds('now', opts.now, { negative: true });
  const leeway = opts.leeway === undefined ? 0 : args.seconds('leeway', opts.leeway);
  const requireExpiry = opts.requireExpiry === undefined ? false : opts.requireExpiry;
  if (typeof requireExpiry !== 'boolean') throw args.typeError('requireExpiry must be a boolean');
  return [keyDirs, modes, now, leeway, requireExpiry];
}

// ---------------------------------------------------------------- results

// A call's result, or the exception for the number a failed call gives:
// a result code, or the argument that holds a NUL byte.  The addon gives
// the text of a byte input as Latin-1 (one character per byte); it comes
// back as a Buffer.
function settle(result, input, decoding, reason, expiredAt) {
  if (typeof result === 'number') {
    if (result === native.nulInText) throw args.nulError(decoding ? 'token' : 'query');
    if (result === native.nulInKeyDir) throw args.nulError('keyDir');
    throw errorFor(result, { reason, expiredAt, decoding });
  }
  return typeof input === 'string' || Array.isArray(input) ? result : Buffer.from(result, 'latin1');
}

// ---------------------------------------------------------------- plumbing

// Settles a Node-style callback with what finish() makes of a queued
// call's reply (or the exception it throws).
function replyTo(callback, finish) {
  return (...reply) => {
    let value;
    try {
      value = finish(...reply);
    } catch (err) {
      callback(err);
      return;
    }
    callback(null, value);
  };
}

// Queues a call of the addon: queue(reply) starts it.  A call the addon
// refuses before queuing it (a text holding a NUL byte, no memory) answers
// with that number at once; the reply gets it on a later tick, as it would
// get any other failure, so that no callback is left waiting.
function queued(queue, reply) {
  const answer = queue(reply);
  if (typeof answer === 'number') process.nextTick(reply, answer);
}

function promised(start) {
  return new Promise((resolve, reject) => start((err, result) => (err ? reject(err) : resolve(result))));
}

function splitCallback(options, callback) {
  if (typeof options === 'function') return [undefined, options];
  return [options, args.callbackValue(callback)];
}

// ---------------------------------------------------------------- encode

function encodeQueued(request, callback) {
  queued((reply) => native.encodeAsync(...request, reply), replyTo(callback,
    (result, mode, reason) => settle(result, request[0], false, reason, 0)));
}

function encode(query, options, callback) {
  [options, callback] = splitCallback(options, callback);
  const request = encodeRequest(query, options);
  if (callback) return void encodeQueued(request, callback);
  // Without a lifetime the addon reads three arguments (each read is a
  // call into Node).
  const result = request[3] === NO_LIFETIME
    ? native.encode(query, request[1], request[2])
    : native.encode(query, request[1], request[2], request[3], request[4]);
  if (typeof result === 'string' && typeof query === 'string') return result;
  return settle(result, query, false, status[1], 0);
}

async function encodeAsync(query, options) {
  const request = encodeRequest(query, options);
  return promised((cb) => encodeQueued(request, cb));
}

// ---------------------------------------------------------------- decode

// call is the addon's decode, decodeParams or their queued forms; input
// the token or the parameters as a flat array of names and values.
function decodeQueued(call, input, request, callback) {
  queued((reply) => call(input, ...request, reply), replyTo(callback, (result, mode, reason, expiredAt) =>
    ({ query: settle(result, input, true, reason, expiredAt), mode })));
}

function decodeNow(call, input, request) {
  // The default lifetime rule (the clock, no leeway, EXP optional) is the
  // addon's when the arguments stop after the modes.
  const result = request[2] === undefined && request[3] === 0 && request[4] === false
    ? call(input, request[0], request[1])
    : call(input, request[0], request[1], request[2], request[3], request[4]);
  if (typeof result === 'string' && typeof input === 'string') return { query: result, mode: status[0] };
  return { query: settle(result, input, true, status[1], status[2]), mode: status[0] };
}

function decode(token, options, callback) {
  [options, callback] = splitCallback(options, callback);
  args.checkText('token', token);
  const request = decodeRequest(options);
  if (callback) return void decodeQueued(native.decodeAsync, token, request, callback);
  return decodeNow(native.decode, token, request);
}

async function decodeAsync(token, options) {
  args.checkText('token', token);
  const request = decodeRequest(options);
  return promised((cb) => decodeQueued(native.decodeAsync, token, request, cb));
}

// The parameters a web framework parsed from a token's URL (URLSearchParams
// or a plain object of strings and arrays of strings), rebuilt into the
// token as the encoder wrote it and opened as decode opens it.  The query
// string comes back as a string.
function decodeParams(params, options, callback) {
  [options, callback] = splitCallback(options, callback);
  const pairs = paramPairs(params);
  const request = decodeRequest(options);
  if (callback) return void decodeQueued(native.decodeParamsAsync, pairs, request, callback);
  return decodeNow(native.decodeParams, pairs, request);
}

async function decodeParamsAsync(params, options) {
  const pairs = paramPairs(params);
  const request = decodeRequest(options);
  return promised((cb) => decodeQueued(native.decodeParamsAsync, pairs, request, cb));
}

// ---------------------------------------------------------------- keyInfo

function keyInfoReply(code, info, reason) {
  if (code === codes.UER_OK) return info;
  const err = errorFor(code, { reason });
  // A record that fails the validity rule is still shown, for diagnosis.
  if (info) err.keyInfo = info;
  throw err;
}

function keyInfo(keyId, keyDir = null, callback = undefined) {
  if (typeof keyDir === 'function') [keyDir, callback] = [null, keyDir];
  callback = args.callbackValue(callback);
  const id = args.keyIdValue(keyId);
  const dir = args.keyDirValue('keyDir', keyDir);
  if (!callback) return keyInfoReply(...native.keyInfo(id, dir));
  queued((reply) => native.keyInfoAsync(id, dir, reply), replyTo(callback, keyInfoReply));
  return undefined;
}

async function keyInfoAsync(keyId, keyDir = null) {
  const id = args.keyIdValue(keyId);
  const dir = args.keyDirValue('keyDir', keyDir);
  return promised((cb) => queued((reply) => native.keyInfoAsync(id, dir, reply), replyTo(cb, keyInfoReply)));
}

function libraryVersion() {
  return native.libraryVersion();
}

module.exports = {
  encode,
  encodeAsync,
  decode,
  decodeAsync,
  decodeParams,
  decodeParamsAsync,
  keyInfo,
  keyInfoAsync,
  libraryVersion,
  codes,
  DreloError,
  InvalidTokenError,
  ExpiredTokenError,
  KeyError,
};
