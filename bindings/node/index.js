'use strict';
// drelocrypt: query strings carried inside URLs as checked, optionally
// enciphered tokens (Node.js binding of the dreloCrypt library).
//
// Every token byte comes from the library; this layer checks arguments,
// converts strings and Buffers, and turns result codes into exceptions.
// encode and decode run on the calling thread, or on the thread pool when
// given a callback; encodeAsync and decodeAsync return promises.
const native = require('./lib/native');
const args = require('./lib/arguments');
const { DreloError, InvalidTokenError, KeyError, errorFor } = require('./lib/errors');

const codes = Object.freeze({ ...native.codes });

// ---------------------------------------------------------------- encode

function encodeRequest(query, options) {
  const input = args.textInput('query', query);
  const opts = args.options(options);
  const mode = args.modeValue(opts.mode === undefined ? 1 : opts.mode);
  return { input, mode, keyDir: args.keyDirValue('keyDir', opts.keyDir) };
}

function encodeResult(request, [code, token]) {
  if (code !== codes.UER_OK) throw errorFor(code);
  return request.input.asString ? token.toString('utf8') : token;
}

// ---------------------------------------------------------------- decode

function decodeRequest(token, options) {
  const input = args.textInput('token', token);
  const opts = args.options(options);
  return { input, keyDirs: args.keyDirList(opts.keyDir), modes: args.modeSet(opts.modes) };
}

function decodeResult(request, [code, query, mode]) {
  if (code !== codes.UER_OK) throw errorFor(code, { decoding: true });
  // A token in a mode the caller does not accept is refused like any other
  // invalid token: a receiver that expects enciphered tokens must never take
  // a forged checksummed one.
  if (request.modes && !request.modes.has(mode)) throw new InvalidTokenError(codes.UER_BADURL);
  return { query: request.input.asString ? query.toString('utf8') : query, mode };
}

// ---------------------------------------------------------------- keyInfo

function keyInfoRequest(keyId, keyDir) {
  return { keyId: args.keyIdValue(keyId), keyDir: args.keyDirValue('keyDir', keyDir) };
}

function keyInfoResult(request, [code, info]) {
  if (code === codes.UER_OK) return info;
  const err = errorFor(code);
  // A record that fails the validity rule is still shown, for diagnosis.
  if (info) err.keyInfo = info;
  throw err;
}

// ---------------------------------------------------------------- plumbing

// Runs a native worker and settles a Node-style callback with the result
// (or the exception) that finish() makes of its reply.
function runAsync(start, finish, callback) {
  start((reply) => {
    let result;
    try {
      result = finish(reply);
    } catch (err) {
      callback(err);
      return;
    }
    callback(null, result);
  });
}

function promised(run) {
  return new Promise((resolve, reject) => run((err, result) => (err ? reject(err) : resolve(result))));
}

// ---------------------------------------------------------------- API

function encode(query, options, callback) {
  if (typeof options === 'function') [options, callback] = [undefined, options];
  callback = args.callbackValue(callback);
  const r = encodeRequest(query, options);
  if (!callback) return encodeResult(r, native.encode(r.input.bytes, r.mode, r.keyDir));
  runAsync((done) => native.encodeAsync(r.input.bytes, r.mode, r.keyDir, done),
    (reply) => encodeResult(r, reply), callback);
  return undefined;
}

function decode(token, options, callback) {
  if (typeof options === 'function') [options, callback] = [undefined, options];
  callback = args.callbackValue(callback);
  const r = decodeRequest(token, options);
  if (!callback) return decodeResult(r, native.decode(r.input.bytes, r.keyDirs));
  runAsync((done) => native.decodeAsync(r.input.bytes, r.keyDirs, done),
    (reply) => decodeResult(r, reply), callback);
  return undefined;
}

function keyInfo(keyId, keyDir = null, callback = undefined) {
  if (typeof keyDir === 'function') [keyDir, callback] = [null, keyDir];
  callback = args.callbackValue(callback);
  const r = keyInfoRequest(keyId, keyDir);
  if (!callback) return keyInfoResult(r, native.keyInfo(r.keyId, r.keyDir));
  runAsync((done) => native.keyInfoAsync(r.keyId, r.keyDir, done),
    (reply) => keyInfoResult(r, reply), callback);
  return undefined;
}

// The promise forms check their arguments at once and reject with the
// same errors the other forms throw.
async function encodeAsync(query, options) {
  const r = encodeRequest(query, options);
  return promised((cb) => runAsync((done) => native.encodeAsync(r.input.bytes, r.mode, r.keyDir, done),
    (reply) => encodeResult(r, reply), cb));
}

async function decodeAsync(token, options) {
  const r = decodeRequest(token, options);
  return promised((cb) => runAsync((done) => native.decodeAsync(r.input.bytes, r.keyDirs, done),
    (reply) => decodeResult(r, reply), cb));
}

async function keyInfoAsync(keyId, keyDir = null) {
  const r = keyInfoRequest(keyId, keyDir);
  return promised((cb) => runAsync((done) => native.keyInfoAsync(r.keyId, r.keyDir, done),
    (reply) => keyInfoResult(r, reply), cb));
}

function libraryVersion() {
  return native.libraryVersion();
}

module.exports = {
  encode,
  encodeAsync,
  decode,
  decodeAsync,
  keyInfo,
  keyInfoAsync,
  libraryVersion,
  codes,
  DreloError,
  InvalidTokenError,
  KeyError,
};
