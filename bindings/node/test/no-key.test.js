'use strict';
// Without a key directory, tokens that need no key open (mode 0, mode 3
// without an enciphered part) and any other is refused with a message that
// says a key directory is needed.  Keys are never read from the working
// directory, nor from anywhere else the library would look for a null or
// empty directory.
const assert = require('node:assert/strict');
const { describe, it } = require('node:test');

const drelo = require('..');
const { DreloError, InvalidTokenError, codes } = drelo;
const { sampleKeys, keyDir, keyRecord } = require('./fixtures');

const QUERY = 'PID=ABC1234&N=12';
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
];

describe('decoding without a key directory', () => {
  for (const keyDirOption of [{}, { keyDir: null }, { keyDir: undefined }]) {
    const label = JSON.stringify(keyDirOption);
    for (const [name, token, mode] of opens) {
      it(`${name} opens (${label})`, async () => {
        assert.deepEqual(drelo.decode(token, keyDirOption), { query: QUERY, mode });
        assert.deepEqual(await drelo.decodeAsync(token, keyDirOption), { query: QUERY, mode });
        assert.deepEqual(drelo.decodeParams(new URLSearchParams(token), keyDirOption), { query: QUERY, mode });
      });
    }
    for (const [name, token] of needsKey) {
      it(`${name} is refused: a key directory is needed (${label})`, async () => {
        const refused = (err) => err instanceof DreloError && !(err instanceof InvalidTokenError) &&
          err.code === codes.UER_BADPARM && err.message === 'this token needs a key: give a key directory';
        assert.throws(() => drelo.decode(token, keyDirOption), refused);
        await assert.rejects(drelo.decodeAsync(token, keyDirOption), refused);
        assert.throws(() => drelo.decodeParams(new URLSearchParams(token), keyDirOption), refused);
      });
    }
  }

  it('a key file in the working directory is never read', (t) => {
    const dir = keyDir(t, { 'ABC.des': keyRecord() });
    const token = drelo.encode(QUERY, { keyDir: dir });
    const before = process.cwd();
    process.chdir(dir);
    t.after(() => process.chdir(before));
    assert.throws(() => drelo.decode(token), (err) => err.code === codes.UER_BADPARM);
    assert.equal(drelo.decode(token, { keyDir: dir }).query, QUERY);
  });
});
