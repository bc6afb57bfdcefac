'use strict';
// The forms the API takes and gives beyond the shared vectors: a plain
// Uint8Array, the result's fields, the versions and result codes.
const assert = require('node:assert/strict');
const { describe, it } = require('node:test');

const drelo = require('..');
const { sampleKeys } = require('./fixtures');
const { vectorCase } = require('./vectors');

const mode0 = vectorCase('encode', 'worked example, mode 0');

describe('forms', () => {
  it('a plain Uint8Array is accepted and a Buffer comes back', () => {
    const bytes = new Uint8Array(Buffer.from(`xx${mode0.input.query}`)).subarray(2);
    const token = drelo.encode(bytes, { mode: 0 });
    assert.ok(Buffer.isBuffer(token));
    assert.equal(token.toString(), mode0.expect.token);
    const opened = drelo.decode(new Uint8Array(token), { modes: [0] });
    assert.ok(Buffer.isBuffer(opened.query));
    assert.equal(opened.query.toString(), mode0.input.query);
  });

  it('mode 1 is the default of encode, and the only mode decode accepts by default', () => {
    const mode1 = vectorCase('encode', 'worked example, mode 1');
    assert.equal(drelo.encode(mode1.input.query, { keyDir: sampleKeys }), mode1.expect.token);
    assert.throws(() => drelo.decode(mode0.expect.token, { keyDir: sampleKeys }),
      (err) => err instanceof drelo.InvalidTokenError && err.reason === 'mode not accepted');
  });

  it('a decode result has exactly the documented fields', () => {
    const opened = drelo.decode(mode0.expect.token, { modes: [0] });
    assert.deepEqual(Object.keys(opened), ['query', 'mode', 'integrity', 'keyIndex', 'keyStage', 'expiresAt']);
  });

  it('libraryVersion is the seed library\'s version text, version the project\'s', () => {
    assert.equal(drelo.libraryVersion(), '1.1');
    assert.equal(drelo.version(), require('../package.json').version);
  });

  it('the result codes are the library\'s', () => {
    assert.deepEqual({ ...drelo.codes }, {
      UER_OK: 0, UER_NOKEY: -1, UER_NOFILE: -2, UER_BADPAD: -3, UER_BADPARM: -4,
      UER_NOMEM: -5, UER_BADSIZE: -6, UER_BADURL: -7, UER_CRC: -8, UER_BADKEY: -9,
    });
    assert.ok(Object.isFrozen(drelo.codes));
  });
});
