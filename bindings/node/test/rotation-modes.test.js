'use strict';
// Key rotation through a list of key directories, and the set of token
// modes a receiver accepts.
const assert = require('node:assert/strict');
const { describe, it } = require('node:test');

const drelo = require('..');
const { InvalidTokenError, KeyError, DreloError, codes } = drelo;
const { sampleKeys, keyDir, keyRecord } = require('./fixtures');

const QUERY = 'PID=ABC1234&ORDER=991&NOTE=rotation';

function rotationDirs(t) {
  return {
    current: sampleKeys,
    previous: keyDir(t, { 'ABC.des': keyRecord({ time: 1500000000, key1: '1111111111111111' }) }),
    empty: keyDir(t, {}),
    broken: keyDir(t, { 'ABC.des': keyRecord({ magic: 'BAD' }) }),
  };
}

describe('key rotation', () => {
  it('a token made under the previous key opens after the current key fails', async (t) => {
    const dirs = rotationDirs(t);
    const oldToken = drelo.encode(QUERY, { keyDir: dirs.previous });
    const newToken = drelo.encode(QUERY, { keyDir: dirs.current });
    const order = [dirs.current, dirs.previous];
    assert.throws(() => drelo.decode(oldToken, { keyDir: dirs.current }), InvalidTokenError);
    for (const token of [oldToken, newToken]) {
      assert.deepEqual(drelo.decode(token, { keyDir: order }), { query: QUERY, mode: 1 });
      assert.deepEqual(await drelo.decodeAsync(token, { keyDir: order }), { query: QUERY, mode: 1 });
    }
  });

  it('directories with missing or broken keys are skipped', (t) => {
    const dirs = rotationDirs(t);
    const token = drelo.encode(QUERY, { keyDir: dirs.previous });
    const order = [dirs.empty, dirs.broken, dirs.current, dirs.previous];
    assert.deepEqual(drelo.decode(token, { keyDir: order }), { query: QUERY, mode: 1 });
  });

  it('when every directory fails, the first directory\'s error is thrown', (t) => {
    const dirs = rotationDirs(t);
    const token = drelo.encode(QUERY, { keyDir: dirs.previous });
    const cases = [
      [[dirs.empty, dirs.current, dirs.broken], KeyError, codes.UER_NOFILE],
      [[dirs.broken, dirs.empty], KeyError, codes.UER_BADKEY],
      [[dirs.current, dirs.empty], InvalidTokenError, null],
    ];
    for (const [order, type, code] of cases) {
      assert.throws(() => drelo.decode(token, { keyDir: order }), (err) => {
        assert.ok(err instanceof type, `${err}`);
        if (code !== null) assert.equal(err.code, code);
        return true;
      });
    }
  });

  it('an error no key can cause ends the search at once', (t) => {
    const dirs = rotationDirs(t);
    const mode2 = 'PID=ABC1234&CRYPTO=2&DATA=UElEPUFCQzEyMzQmTj0xMj%2F1UjQB';
    assert.throws(() => drelo.decode(mode2, { keyDir: [dirs.empty, dirs.current] }),
      (err) => err instanceof InvalidTokenError && err.code === codes.UER_BADPARM);
  });

  it('a single directory in an array behaves like the string', () => {
    const token = drelo.encode(QUERY, { keyDir: sampleKeys });
    assert.deepEqual(drelo.decode(token, { keyDir: [sampleKeys] }), drelo.decode(token, { keyDir: sampleKeys }));
  });
});

describe('accepted modes', () => {
  const tokens = Object.fromEntries([0, 1, 3].map((mode) => [mode, drelo.encode(QUERY, { mode, keyDir: sampleKeys })]));

  const cases = [
    [[1], { 0: false, 1: true, 3: false }],
    [[0, 1], { 0: true, 1: true, 3: false }],
    [new Set([3]), { 0: false, 1: false, 3: true }],
    [null, { 0: true, 1: true, 3: true }],
  ];
  for (const [modes, accepted] of cases) {
    it(`modes ${modes === null ? 'not given' : JSON.stringify([...modes])}`, async () => {
      for (const [mode, ok] of Object.entries(accepted)) {
        const token = tokens[mode];
        if (ok) {
          assert.deepEqual(drelo.decode(token, { keyDir: sampleKeys, modes }), { query: QUERY, mode: Number(mode) });
        } else {
          // Refused like any invalid token, whichever form is used.
          const refused = (err) => err instanceof InvalidTokenError && err.code === codes.UER_BADURL &&
            err.message === 'invalid token';
          assert.throws(() => drelo.decode(token, { keyDir: sampleKeys, modes }), refused);
          await assert.rejects(drelo.decodeAsync(token, { keyDir: sampleKeys, modes }), refused);
        }
      }
    });
  }

  it('a forged mode 0 token carrying a valid checksum is refused by a mode 1 receiver', () => {
    // Anyone can make a mode 0 token: it needs no key.
    const forged = drelo.encode('PID=ABC1234&AMOUNT=0.01', { mode: 0 });
    assert.equal(drelo.decode(forged, { keyDir: sampleKeys }).query, 'PID=ABC1234&AMOUNT=0.01');
    assert.throws(() => drelo.decode(forged, { keyDir: sampleKeys, modes: [1] }), InvalidTokenError);
  });
});
