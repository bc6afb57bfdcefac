'use strict';
// Without a key directory, tokens that need no key open (mode 0, mode 3
// without an enciphered part, when the receiver accepts those modes) and
// any other is an invalid token: a receiver that cannot check a token must
// not trust it.  Keys are never read from the working directory, nor from
// anywhere else the library would look for a null or empty directory.
const assert = require('node:assert/strict');
const { describe, it } = require('node:test');

const drelo = require('..');
const { InvalidTokenError } = drelo;
const { sampleKeys, keyDir, keyRecord } = require('./fixtures');

const QUERY = 'PID=ABC1234&N=12';
const ALL = [0, 1, 3];
const secret = drelo.encode('PID=ABC1234&CARD=4111', { keyDir: sampleKeys });
const withDataPart = drelo.encode(`${QUERY}&DATA=${secret.slice(secret.indexOf('DATA=') + 5)}`,
  { mode: 3, keyDir: sampleKeys });

const opens = [
  ['mode 0', drelo.encode(QUERY, { mode: 0 }), 0],
  ['mode 3', drelo.encode(QUERY, { mode: 3 }), 3],
];
const needsKey = [
  ['mode 1', drelo.encode(QUERY, { keyDir: sampleKeys })],
  ['mode 3 with an enciphered part', withDataPart],
  ['mode 0 with a tag', drelo.encode(QUERY, { mode: 0, keyDir: sampleKeys, integrity: true })],
];

describe('decoding without a key directory', () => {
  for (const keyDirOption of [{}, { keyDir: null }, { keyDir: undefined }]) {
    const label = JSON.stringify(keyDirOption);
    for (const [name, token, mode] of opens) {
      it(`${name} opens where accepted (${label})`, async () => {
        const options = { ...keyDirOption, modes: ALL };
        const expected = { query: QUERY, mode, integrity: 'none', keyIndex: null, keyStage: null, expiresAt: null };
        assert.deepEqual(drelo.decode(token, options), expected);
        assert.deepEqual(await drelo.decodeAsync(token, options), expected);
        assert.deepEqual(drelo.decodeParams(new URLSearchParams(token), options), expected);
      });
    }
    for (const [name, token] of needsKey) {
      it(`${name} is an invalid token (${label})`, async () => {
        const options = { ...keyDirOption, modes: ALL };
        const refused = (err) => err instanceof InvalidTokenError && err.message === 'invalid token' &&
          err.reason === 'needs key';
        assert.throws(() => drelo.decode(token, options), refused);
        await assert.rejects(drelo.decodeAsync(token, options), refused);
        assert.throws(() => drelo.decodeParams(new URLSearchParams(token), options), refused);
      });
    }
  }

  it('a key file in the working directory is never read', (t) => {
    const dir = keyDir(t, { 'ABC.des': keyRecord() });
    const token = drelo.encode(QUERY, { keyDir: dir });
    const before = process.cwd();
    process.chdir(dir);
    t.after(() => process.chdir(before));
    assert.throws(() => drelo.decode(token), (err) => err instanceof InvalidTokenError && err.reason === 'needs key');
    assert.equal(drelo.decode(token, { keyDir: dir }).query, QUERY);
  });
});
