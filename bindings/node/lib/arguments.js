'use strict';
// Checks of the binding's arguments, with Node's own error types and codes:
// a wrong type is a TypeError, a value outside its range a RangeError.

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

function withoutNul(name, text) {
  if (text.includes('\0')) throw typeError(`${name} must not contain NUL characters`, 'ERR_INVALID_ARG_VALUE');
  return text;
}

// A query string or token: a string (sent as UTF-8) or bytes.  The library
// reads NUL-terminated text, so a NUL byte inside would cut it silently.
function textInput(name, value) {
  let bytes;
  if (typeof value === 'string') {
    bytes = Buffer.from(value, 'utf8');
  } else if (value instanceof Uint8Array) {
    bytes = value;
  } else {
    throw typeError(`${name} must be a string, a Buffer or a Uint8Array`);
  }
  if (bytes.includes(0)) throw typeError(`${name} must not contain NUL bytes`, 'ERR_INVALID_ARG_VALUE');
  return { bytes, asString: typeof value === 'string' };
}

function keyDirValue(name, value) {
  if (value === null || value === undefined) return null;
  if (typeof value !== 'string') throw typeError(`${name} must be a string or null`);
  return withoutNul(name, value);
}

// keyDir of decode: a directory, null, or the directories to try in order.
function keyDirList(value) {
  if (!Array.isArray(value)) return [keyDirValue('keyDir', value)];
  if (value.length === 0) throw rangeError('keyDir must name at least one directory');
  return value.map((dir, i) => {
    if (typeof dir !== 'string') throw typeError(`keyDir[${i}] must be a string`);
    return withoutNul(`keyDir[${i}]`, dir);
  });
}

function modeValue(value) {
  if (typeof value !== 'number') throw typeError('mode must be a number');
  if (!Number.isInteger(value) || value < 0 || value > 3) throw rangeError('mode must be an integer from 0 to 3');
  return value;
}

function modeSet(value) {
  if (value === null || value === undefined) return null;
  if (typeof value[Symbol.iterator] !== 'function' || typeof value === 'string')
    throw typeError('modes must be an array or a Set of modes');
  const modes = new Set();
  for (const mode of value) modes.add(modeValue(mode));
  if (modes.size === 0) throw rangeError('modes must name at least one mode');
  return modes;
}

function options(value) {
  if (value === undefined || value === null) return {};
  if (typeof value !== 'object') throw typeError('options must be an object');
  return value;
}

function callbackValue(value) {
  if (value !== undefined && typeof value !== 'function') throw typeError('callback must be a function');
  return value;
}

function keyIdValue(value) {
  if (typeof value !== 'string') throw typeError('keyId must be a string');
  return withoutNul('keyId', value);
}

module.exports = { textInput, keyDirValue, keyDirList, modeValue, modeSet, options, callbackValue, keyIdValue };
