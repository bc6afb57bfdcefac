'use strict';
// Checks of the binding's arguments, with Node's own error types and codes:
// a wrong type is a TypeError, a value outside its range a RangeError.
// Each message names the argument and the one thing wrong with it.

function typeError(message, code = 'ERR_INVALID_ARG_TYPE') {
  const err = new TypeError(message);
  err.code = code;
  return err;
}

function rangeError(message) {
  const err = new RangeError(message);
  err.code = 'ERR_OUT_OF_RANGE';
  return err;
}

function nulError(name) {
  return typeError(`${name} must not contain NUL bytes`, 'ERR_INVALID_ARG_VALUE');
}

// A query string or token: a string (sent as UTF-8) or a Uint8Array.  The
// addon refuses a NUL byte inside (the library reads texts up to their
// terminator) and index.js names the argument then.
function checkText(name, value) {
  if (typeof value !== 'string' && !(value instanceof Uint8Array))
    throw typeError(`${name} must be a string, a Buffer or a Uint8Array`);
}

function keyDirValue(name, value) {
  const dir = tokenKeyDir(value);
  if (dir !== null && dir.includes('\0')) throw nulError(name);
  return dir;
}

// keyDir of encode and decode: the token calls of the addon refuse a NUL
// byte in it themselves (index.js names it then), so it is not looked for
// twice.
function tokenKeyDir(value) {
  if (value === null || value === undefined) return null;
  if (typeof value !== 'string') throw typeError('keyDir must be a string or null');
  return value;
}

// keyDir of decode: a directory, null, or the directories to try in order
// (a fresh array of checked strings: holes are refused, not skipped).
function keyDirList(value) {
  if (!Array.isArray(value)) return tokenKeyDir(value);
  const n = value.length;
  if (n === 0) throw rangeError('keyDir must name at least one directory');
  const dirs = new Array(n);
  for (let i = 0; i < n; i++) {
    const dir = value[i];
    if (typeof dir !== 'string') throw typeError(`keyDir[${i}] must be a string`);
    if (dir.includes('\0')) throw nulError(`keyDir[${i}]`);
    dirs[i] = dir;
  }
  return dirs;
}

function modeValue(value, name = 'mode') {
  if (typeof value !== 'number') throw typeError(`${name} must be a number`);
  if (!Number.isInteger(value) || value < 0 || value > 3) throw rangeError(`${name} must be an integer from 0 to 3`);
  return value;
}

const ALL_MODES = 0xf;

// modes of decode, as a bit mask (bit m: mode m accepted).
function modeMask(value) {
  if (value === null || value === undefined) return ALL_MODES;
  if (typeof value !== 'object' || typeof value[Symbol.iterator] !== 'function')
    throw typeError('modes must be an array or a Set of modes');
  let mask = 0;
  for (const mode of value) mask |= 1 << modeValue(mode, 'modes entry');
  if (mask === 0) throw rangeError('modes must name at least one mode');
  return mask;
}

// Seconds: expiresIn, leeway (non-negative) and now (any Unix time).
function seconds(name, value, { negative = false } = {}) {
  if (typeof value !== 'number') throw typeError(`${name} must be a number of seconds`);
  if (!Number.isSafeInteger(value)) throw rangeError(`${name} must be a whole number of seconds`);
  if (!negative && value < 0) throw rangeError(`${name} must not be negative`);
  return value;
}

// The options object of a call: null, undefined or an object whose own
// enumerable names all pass isKnown (a misspelt name would otherwise be
// ignored without a word); known lists them for the message.
function options(value, isKnown, known) {
  if (value === undefined || value === null) return {};
  if (typeof value !== 'object' || Array.isArray(value)) throw typeError('options must be an object');
  for (const name in value) {
    if (!isKnown(name) && Object.prototype.hasOwnProperty.call(value, name))
      throw typeError(`unknown option "${name}" (options are ${known})`, 'ERR_INVALID_ARG_VALUE');
  }
  return value;
}

function callbackValue(value) {
  if (value !== undefined && typeof value !== 'function') throw typeError('callback must be a function');
  return value;
}

function keyIdValue(value) {
  if (typeof value !== 'string') throw typeError('keyId must be a string');
  if (value.includes('\0')) throw nulError('keyId');
  return value;
}

module.exports = {
  typeError, rangeError, nulError, checkText, keyDirValue, tokenKeyDir, keyDirList, modeValue, modeMask,
  seconds,
  options, callbackValue, keyIdValue, ALL_MODES,
};
