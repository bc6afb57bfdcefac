'use strict';
// The library's worked examples through every form of the API.
const assert = require('node:assert/strict');
const { describe, it } = require('node:test');
const { promisify } = require('node:util');

const drelo = require('..');
const { sampleKeys } = require('./fixtures');

const QUERY = 'PID=ABC1234&N=12';
const examples = [
  { mode: 0, token: 'PID=ABC1234&CRYPTO=0&DATA=UElEPUFCQzEyMzQmTj0xMj%2F1UjQB' },
  { mode: 1, token: 'PID=ABC1234&CRYPTO=1&DATA=XSBZ%2FZrys9RB6OSifyrHUNXLoAxWXHF5AwMD' },
  { mode: 3, token: 'CRYPTO=3&PID=ABC1234&N=12' },
];

const forms = {
  sync: {
    encode: (q, o) => drelo.encode(q, o),
    decode: (t, o) => drelo.decode(t, o),
  },
  callback: {
    encode: promisify((q, o, cb) => drelo.encode(q, o, cb)),
    decode: promisify((t, o, cb) => drelo.decode(t, o, cb)),
  },
  promise: {
    encode: (q, o) => drelo.encodeAsync(q, o),
    decode: (t, o) => drelo.decodeAsync(t, o),
  },
};

describe('worked examples', () => {
  for (const [formName, form] of Object.entries(forms)) {
    for (const { mode, token } of examples) {
      it(`${formName}: mode ${mode} encodes and decodes (string)`, async () => {
        assert.equal(await form.encode(QUERY, { mode, keyDir: sampleKeys }), token);
        assert.deepEqual(await form.decode(token, { keyDir: sampleKeys }), { query: QUERY, mode });
      });
      it(`${formName}: mode ${mode} encodes and decodes (Buffer)`, async () => {
        const encoded = await form.encode(Buffer.from(QUERY), { mode, keyDir: sampleKeys });
        assert.ok(Buffer.isBuffer(encoded));
        assert.equal(encoded.toString('latin1'), token);
        const decoded = await form.decode(Buffer.from(token), { keyDir: sampleKeys });
        assert.ok(Buffer.isBuffer(decoded.query));
        assert.equal(decoded.query.toString('latin1'), QUERY);
        assert.equal(decoded.mode, mode);
      });
    }
  }

  it('mode 1 is the default', () => {
    assert.equal(drelo.encode(QUERY, { keyDir: sampleKeys }), examples[1].token);
  });

  it('a plain Uint8Array is accepted and a Buffer comes back', () => {
    const bytes = new Uint8Array(Buffer.from(`xx${QUERY}`)).subarray(2);
    const token = drelo.encode(bytes, { mode: 0 });
    assert.ok(Buffer.isBuffer(token));
    assert.equal(token.toString(), examples[0].token);
  });

  it('a CRYPTO parameter in the query string overrides the mode', () => {
    assert.equal(drelo.encode(`${QUERY}&CRYPTO=0`, { mode: 1, keyDir: sampleKeys }), examples[0].token);
  });

  it('parameters of a token may come in any order', () => {
    const reordered = 'DATA=UElEPUFCQzEyMzQmTj0xMj%2F1UjQB&PID=ABC1234&CRYPTO=0';
    assert.deepEqual(drelo.decode(reordered, { keyDir: sampleKeys }), { query: QUERY, mode: 0 });
  });

  it('libraryVersion is the library\'s version text', () => {
    assert.equal(drelo.libraryVersion(), '1.1');
  });

  it('the result codes are the library\'s', () => {
    assert.deepEqual({ ...drelo.codes }, {
      UER_OK: 0, UER_NOKEY: -1, UER_NOFILE: -2, UER_BADPAD: -3, UER_BADPARM: -4,
      UER_NOMEM: -5, UER_BADSIZE: -6, UER_BADURL: -7, UER_CRC: -8, UER_BADKEY: -9,
    });
    assert.ok(Object.isFrozen(drelo.codes));
  });
});
