'use strict';
// Checks of the binding's arguments, with Node's own error types and codes:
// a wrong type is a TypeError, a value outside its range a RangeError.
// Each message names the argument and the one thing wrong with it.  These
// are conversions into what the C interface takes (a string, an integer, a
// bit mask); the rules of the tokens themselves are the library's, and so
// is every argument error it reports (lib/errors.js).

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

// A query string or token: a string (sent as UTF-8) or a Uint8Array.
function checkText(name, value) {
  if (typeof value !== 'string' && !(value instanceof Uint8Array))
    throw typeError(`${name} must be a string, a Buffer or a Uint8Array`);
}

// A key directory or key ring: a string, or null/undefined for none (the
// addon refuses a NUL byte inside: a C string would end there).
function directory(name, value) {
  if (value === null || value === undefined) return null;
  if (typeof value !== 'string') throw typeError(`${name} must be a string or null`);
  return value;
}

// keyDir of decode: a directory, null, or the directories to try in order
// (a fresh array of checked strings: null entries and holes are refused,
// not skipped).
function keyDirList(value) {
  if (!Array.isArray(value)) return directory('keyDir', value);
  const n = value.length;
  if (n === 0) throw rangeError('keyDir must name at least one directory');
  const dirs = new Array(n);
  for (let i = 0; i < n; i++) {
    const dir = value[i];
    if (typeof dir !== 'string') throw typeError(`keyDir[${i}] must be a string`);
    dirs[i] = dir;
  }
  return dirs;
}

function modeValue(value, name = 'mode') {
  if (typeof value !== 'number') throw typeError(`${name} must be a number`);
  if (!Number.isInteger(value) || value < 0 || value > 3) throw rangeError(`${name} must be an integer from 0 to 3`);
  return value;
}

// modes of decode, as a bit mask (bit m: mode m accepted); 0, the
// library's default (mode 1 alone), when not given.
function modeMask(value) {
  if (value === null || value === undefined) return 0;
  if (typeof value !== 'object' || typeof value[Symbol.iterator] !== 'function')
    throw typeError('modes must be an array or a Set of modes');
  let mask = 0;
  if (Array.isArray(value)) {
    for (let i = 0; i < value.length; i++) mask |= 1 << modeValue(value[i], 'modes entry');
  } else {
    for (const mode of value) mask |= 1 << modeValue(mode, 'modes entry');
  }
  if (mask === 0) throw rangeError('modes must name at least one mode');
  return mask;
}

// Seconds (expiresIn, leeway, maxLifetime, now): whole numbers; the
// library says which ranges it takes.  absent: what null and undefined
// stand for.
function seconds(name, value, absent) {
  if (value === null || value === undefined) return absent;
  if (typeof value !== 'number') throw typeError(`${name} must be a number of seconds`);
  if (!Number.isSafeInteger(value)) throw rangeError(`${name} must be a whole number of seconds`);
  return value;
}

function flag(name, value) {
  if (value === undefined) return false;
  if (typeof value !== 'boolean') throw typeError(`${name} must be a boolean`);
  return value;
}

// The options object of a call: null, undefined or an object.  Only its
// own properties count (a name inherited from Object.prototype must not
// change what a call checks; the callers walk the names with for-in and
// skip what is not own), and each must be one of the call's names (a
// misspelt name would otherwise be ignored without a word).
function checkOptions(value) {
  if (typeof value !== 'object' || Array.isArray(value)) throw typeError('options must be an object');
}

function unknownOption(name, names) {
  return typeError(`unknown option "${name}" (options are ${names})`, 'ERR_INVALID_ARG_VALUE');
}

function callbackValue(value) {
  if (value !== undefined && typeof value !== 'function') throw typeError('callback must be a function');
  return value;
}

function keyIdValue(value) {
  if (typeof value !== 'string') throw typeError('keyId must be a string');
  return value;
}

module.exports = {
  typeError, rangeError, checkText, directory, keyDirList, modeValue, modeMask, seconds, flag, checkOptions, unknownOption,
  callbackValue, keyIdValue,
};
