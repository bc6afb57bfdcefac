'use strict';
// The parameters of decodeParams as the addon takes them: one flat array
// [name, value, name, value, ...] in the order the URL had them.
//
// URLSearchParams keeps that order exactly.  A plain object (Express's
// req.query, querystring.parse) keeps it for its names too, except that
// JavaScript lists names that are array indices ("0", "17") first, and a
// name given several times is one array of its values: a mode 3 token
// whose own parameters have such names comes back in that order.
const { typeError } = require('./arguments');

function addValue(pairs, name, value, where) {
  if (typeof value !== 'string') throw typeError(`${where} must be a string or an array of strings`);
  pairs.push(name, value);
}

function paramPairs(params) {
  const pairs = [];
  if (params instanceof URLSearchParams) {
    for (const [name, value] of params) pairs.push(name, value);
    return pairs;
  }
  if (params === null || typeof params !== 'object' || Array.isArray(params))
    throw typeError('params must be a URLSearchParams or an object of parsed parameters');
  for (const name of Object.keys(params)) {
    const value = params[name];
    if (Array.isArray(value)) {
      for (let i = 0; i < value.length; i++) addValue(pairs, name, value[i], `params.${name}[${i}]`);
    } else {
      addValue(pairs, name, value, `params.${name}`);
    }
  }
  return pairs;
}

module.exports = { paramPairs };
