'use strict';
// The parameters of decodeParams as the addon takes them: one flat array
// [name, value, name, value, ...] in the order the URL had them.
//
// What web frameworks hand over:
//  - an iterable of [name, value] pairs: URLSearchParams (Express's
//    req.query is built from one by some parsers, new URL().searchParams),
//    a Map, FormData, Headers (whose names are lower case, so a token's
//    PID is not found in them); the order is kept exactly;
//  - a plain object: Express's req.query (node:querystring, or the qs
//    module of its "extended" parser), Object.fromEntries(...).  Its names
//    keep their order too, except that JavaScript lists names that are
//    array indices ("0", "17") first, and a name given several times is
//    one array of its values.
//
// A value that is no text stands for a parameter the URL had in a form no
// token holds: qs turns "utm[src]=x" into an object, "DATA[]=x" into an
// array of one value, FormData may hold a File.  It goes to the library
// as a text holding a NUL byte, which no token carries: where the token's
// rules ignore the parameter (any but PID, CRYPTO and DATA of a mode 0 or
// 1 token) nothing changes, and where they read it the token is invalid.
const { typeError } = require('./arguments');

const NOT_TEXT = '\0';

function addValue(pairs, name, value) {
  if (typeof value === 'string') {
    pairs.push(name, value);
  } else if (Array.isArray(value) && value.length > 1) {
    // A repeated name, as node:querystring and qs give it.
    for (let i = 0; i < value.length; i++) pairs.push(name, typeof value[i] === 'string' ? value[i] : NOT_TEXT);
  } else {
    pairs.push(name, NOT_TEXT);
  }
}

function isPlainObject(value) {
  const proto = Object.getPrototypeOf(value);
  return proto === Object.prototype || proto === null;
}

function paramPairs(params) {
  const pairs = [];
  if (params instanceof URLSearchParams) {
    for (const [name, value] of params) pairs.push(name, value);
    return pairs;
  }
  if (params !== null && typeof params === 'object') {
    if (typeof params[Symbol.iterator] === 'function') {
      for (const entry of params) {
        if (!Array.isArray(entry) || entry.length !== 2 || typeof entry[0] !== 'string')
          throw typeError('params must give [name, value] pairs, each name a string');
        addValue(pairs, entry[0], entry[1]);
      }
      return pairs;
    }
    if (isPlainObject(params)) {
      for (const name of Object.keys(params)) addValue(pairs, name, params[name]);
      return pairs;
    }
  }
  throw typeError('params must be an iterable of [name, value] pairs (URLSearchParams, Map, ' +
    'FormData, Headers) or a plain object of parsed parameters');
}

module.exports = { paramPairs };
