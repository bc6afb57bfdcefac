'use strict';
// Every case of the shared conformance vectors through every form of the
// API: synchronous, callback and promise; strings and Buffers; parsed
// parameters in each container a framework hands them in.
const assert = require('node:assert/strict');
const { describe, it } = require('node:test');
const { promisify } = require('node:util');

const drelo = require('..');
const { vectors, encodeOptions, decodeOptions, decoded, isExpectedError } = require('./vectors');

const forms = {
  sync: {
    encode: async (q, o) => drelo.encode(q, o),
    decode: async (t, o) => drelo.decode(t, o),
    decodeParams: async (p, o) => drelo.decodeParams(p, o),
  },
  callback: {
    encode: promisify((q, o, cb) => drelo.encode(q, o, cb)),
    decode: promisify((t, o, cb) => drelo.decode(t, o, cb)),
    decodeParams: promisify((p, o, cb) => drelo.decodeParams(p, o, cb)),
  },
  promise: {
    encode: (q, o) => drelo.encodeAsync(q, o),
    decode: (t, o) => drelo.decodeAsync(t, o),
    decodeParams: (p, o) => drelo.decodeParamsAsync(p, o),
  },
};

// Runs call and checks its outcome against the case's expectation:
// expected(result) for a result, the error of the case otherwise.
async function check(call, expect, expected) {
  if (expect.error) {
    await assert.rejects(call, (err) => {
      assert.ok(isExpectedError(err, expect.error), `expected ${JSON.stringify(expect.error)}, got ${err} (${err.reason})`);
      return true;
    });
  } else {
    assert.deepEqual(await call(), expected);
  }
}

// The containers the parameters of a params case come in: pairs as given,
// URLSearchParams, a Map and a plain object (where the names allow one:
// each once, none an array index, which objects list first).
function containers(pairs) {
  const list = [['pairs', pairs], ['URLSearchParams', new URLSearchParams(pairs)]];
  const names = pairs.map(([name]) => name);
  if (new Set(names).size === names.length && !names.some((n) => /^(0|[1-9]\d*)$/.test(n))) {
    list.push(['Map', new Map(pairs)], ['plain object', Object.fromEntries(pairs)]);
  }
  return list;
}

describe('shared vectors: encode', () => {
  for (const { name, input, expect } of vectors.encode) {
    for (const [formName, form] of Object.entries(forms)) {
      it(`${formName}: ${name}`, async () => {
        const options = encodeOptions(input);
        await check(() => form.encode(input.query, options), expect, expect.token);
        // Bytes in, bytes out.
        await check(async () => (await form.encode(Buffer.from(input.query), options)).toString('latin1'),
          expect, expect.token);
      });
    }
  }
});

describe('shared vectors: decode', () => {
  for (const { name, input, expect } of vectors.decode) {
    for (const [formName, form] of Object.entries(forms)) {
      it(`${formName}: ${name}`, async () => {
        const options = decodeOptions(input);
        const result = expect.error ? null : decoded(expect);
        await check(() => form.decode(input.token, options), expect, result);
        await check(async () => {
          const opened = await form.decode(Buffer.from(input.token, 'latin1'), options);
          assert.ok(Buffer.isBuffer(opened.query));
          return { ...opened, query: opened.query.toString() };
        }, expect, result);
      });
    }
  }
});

describe('shared vectors: parsed parameters', () => {
  for (const { name, input, expect } of vectors.params) {
    for (const [formName, form] of Object.entries(forms)) {
      it(`${formName}: ${name}`, async () => {
        const options = decodeOptions(input);
        for (const [container, params] of containers(input.params))
          await check(() => form.decodeParams(params, options), expect, expect.error ? null : decoded(expect))
            .catch((err) => { err.message = `${container}: ${err.message}`; throw err; });
      });
    }
  }
});
