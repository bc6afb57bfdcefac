'use strict';
// drelocrypt: query strings carried inside URLs as checked, optionally
// enciphered and tagged tokens (Node.js binding of libdrelotoken).
//
// Every token byte and every rule of the tokens come from the library; this
// layer converts arguments and turns failures into exceptions.  encode,
// decode and decodeParams run on the calling thread, or on the thread pool
// when given a callback; encodeAsync, decodeAsync and decodeParamsAsync
// return promises.
const native = require('./lib/native');
const args = require('./lib/arguments');
const { paramPairs } = require('./lib/params');
const { DreloError, InvalidTokenError, ExpiredTokenError, KeyError, errorFor } = require('./lib/errors');

const codes = Object.freeze({ ...native.codes });
// What the addon writes beside a decoded query string: the token's mode,
// the index and ring stage of the key directory that opened it, whether
// its tag was verified, its EXP.
const status = native.status;
const stageNames = native.stageNames;
const hasOwn = Object.prototype.hasOwnProperty;

const ENCODE_OPTIONS = 'mode, keyDir, keyRing, expiresIn, integrity, now';
const DECODE_OPTIONS = 'keyDir, keyRing, modes, requireExpiry, requireIntegrity, leeway, maxLifetime, now';

// ---------------------------------------------------------------- requests
// The addon's arguments after the text:
//   encode: keyDir, mode, keyRing, lifetime (null: none), integrity, now (0: the clock)
//   decode: keyDirs, modes (0: mode 1 alone), keyRing, now, leeway,
//           requireExpiry, maxLifetime (null: none), requireIntegrity
// Options are walked once (for-in over own names; each read and checked
// as it comes), since these calls are made per request.

function encodeRequest(query, options) {
  args.checkText('query', query);
  let mode = 1, keyDir = null, keyRing = null, lifetime = null, integrity = false, now = 0;
  if (options !== undefined && options !== null) {
    args.checkOptions(options);
    for (const name in options) {
      if (!hasOwn.call(options, name)) continue;
      const value = options[name];
      switch (name) {
        case 'mode': if (value !== undefined) mode = args.modeValue(value); break;
        case 'keyDir': keyDir = args.directory('keyDir', value); break;
        case 'keyRing': keyRing = args.directory('keyRing', value); break;
        case 'expiresIn': lifetime = args.seconds('expiresIn', value, null); break;
        case 'integrity': integrity = args.flag('integrity', value); break;
        // The clock of a lifetime; ignored without one.
        case 'now': now = args.seconds('now', value, 0); break;
        default: throw args.unknownOption(name, ENCODE_OPTIONS);
      }
    }
  }
  return [keyDir, mode, keyRing, lifetime, integrity, now];
}

function decodeRequest(options) {
  let keyDirs = null, keyRing = null, modes = 0, now = 0, leeway = 0, requireExpiry = false;
  let maxLifetime = null, requireIntegrity = false;
  if (options !== undefined && options !== null) {
    args.checkOptions(options);
    for (const name in options) {
      if (!hasOwn.call(options, name)) continue;
      const value = options[name];
      switch (name) {
        case 'keyDir': keyDirs = args.keyDirList(value); break;
        case 'keyRing': keyRing = args.directory('keyRing', value); break;
        case 'modes': modes = args.modeMask(value); break;
        case 'now': now = args.seconds('now', value, 0); break;
        case 'leeway': leeway = args.seconds('leeway', value, 0); break;
        case 'requireExpiry': requireExpiry = args.flag('requireExpiry', value); break;
        case 'maxLifetime': maxLifetime = args.seconds('maxLifetime', value, null); break;
        case 'requireIntegrity': requireIntegrity = args.flag('requireIntegrity', value); break;
        default: throw args.unknownOption(name, DECODE_OPTIONS);
      }
    }
  }
  return [keyDirs, modes, keyRing, now, leeway, requireExpiry, maxLifetime, requireIntegrity];
}

// Whether a request has every option after the modes at its default, so
// that the addon reads three arguments (each read is a call into Node).
function encodeDefaults(request) {
  return request[2] === null && request[3] === null && request[4] === false;
}

function decodeDefaults(request) {
  return request[2] === null && request[3] === 0 && request[4] === 0 && request[5] === false &&
    request[6] === null && request[7] === false;
}

// ---------------------------------------------------------------- results

// The text of a call's result: a string for a string input (and for
// parameters), else a Buffer (the addon gives bytes as Latin-1, one
// character per byte).
function textOf(result, input) {
  return typeof input === 'string' || Array.isArray(input) ? result : Buffer.from(result, 'latin1');
}

function decoded(query, mode, keyIndex, keyStage, integrity, expiresAt) {
  return {
    query,
    mode,
    integrity: integrity === 1 ? 'verified' : 'none',
    keyIndex: keyIndex < 0 ? null : keyIndex,
    keyStage: stageNames[keyStage],
    expiresAt: expiresAt === 0 ? null : expiresAt,
  };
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

function promised(start) {
  return new Promise((resolve, reject) => start((err, result) => (err ? reject(err) : resolve(result))));
}

// ---------------------------------------------------------------- encode

function encodeQueued(query, request, callback) {
  native.encodeAsync(query, ...request, replyTo(callback, (result) => {
    if (typeof result !== 'string') throw errorFor(result);
    return textOf(result, query);
  }));
}

// A callback may take the options' place; the usual call, without one,
// makes no array of the two (these calls are made per request).
function encode(query, options, callback) {
  if (typeof options === 'function') [options, callback] = [undefined, options];
  else args.callbackValue(callback);
  const request = encodeRequest(query, options);
  if (callback) return void encodeQueued(query, request, callback);
  const result = encodeDefaults(request)
    ? native.encode(query, request[0], request[1])
    : native.encode(query, ...request);
  if (typeof result !== 'string') throw errorFor(result);
  return typeof query === 'string' ? result : textOf(result, query);
}

async function encodeAsync(query, options) {
  const request = encodeRequest(query, options);
  return promised((cb) => encodeQueued(query, request, cb));
}

// ---------------------------------------------------------------- decode

// call is the addon's decode, decodeParams or their queued forms; input
// the token or the parameters as a flat array of names and values.
function decodeQueued(call, input, request, callback) {
  call(input, ...request, replyTo(callback, (result, mode, keyIndex, keyStage, integrity, expiresAt) => {
    if (typeof result !== 'string') throw errorFor(result);
    return decoded(textOf(result, input), mode, keyIndex, keyStage, integrity, expiresAt);
  }));
}

function decodeNow(call, input, request) {
  const result = decodeDefaults(request) ? call(input, request[0], request[1]) : call(input, ...request);
  if (typeof result !== 'string') throw errorFor(result);
  return decoded(textOf(result, input), status[0], status[1], status[2], status[3], status[4]);
}

function decode(token, options, callback) {
  if (typeof options === 'function') [options, callback] = [undefined, options];
  else args.callbackValue(callback);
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

// The parameters a web framework parsed from a token's URL (any iterable
// of [name, value] pairs, or a plain object: lib/params.js), rebuilt into
// the token as the encoder wrote it and opened as decode opens it.  The
// query string comes back as a string.
function decodeParams(params, options, callback) {
  if (typeof options === 'function') [options, callback] = [undefined, options];
  else args.callbackValue(callback);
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

function keyInfoReply(result) {
  if (!Array.isArray(result)) return result;
  const err = errorFor(result);
  // A record that fails the validity rule is still shown, for diagnosis.
  if (result[5]) err.keyInfo = result[5];
  throw err;
}

function keyInfoArgs(keyId, keyDir) {
  return [args.keyIdValue(keyId), args.directory('keyDir', keyDir)];
}

function keyInfo(keyId, keyDir, callback = undefined) {
  if (typeof keyDir === 'function') [keyDir, callback] = [null, keyDir];
  callback = args.callbackValue(callback);
  const request = keyInfoArgs(keyId, keyDir);
  if (!callback) return keyInfoReply(native.keyInfo(...request));
  native.keyInfoAsync(...request, replyTo(callback, keyInfoReply));
  return undefined;
}

async function keyInfoAsync(keyId, keyDir) {
  const request = keyInfoArgs(keyId, keyDir);
  return promised((cb) => native.keyInfoAsync(...request, replyTo(cb, keyInfoReply)));
}

// The seed library's version text ("1.1", what zemGetLibVersion gives).
function libraryVersion() {
  return native.libraryVersion();
}

// The project's version, libdrelotoken's (drelo_version).
function version() {
  return native.version();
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
  version,
  codes,
  DreloError,
  InvalidTokenError,
  ExpiredTokenError,
  KeyError,
};
