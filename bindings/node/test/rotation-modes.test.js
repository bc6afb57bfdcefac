'use strict';
// Key rotation through a list of key directories or a key ring, with the
// index and stage of the key that opened each token, and the set of token
// modes a receiver accepts.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { describe, it } = require('node:test');

const drelo = require('..');
const { InvalidTokenError, KeyError, codes } = drelo;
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

// What decode gives for QUERY opened by the key directory at index.
const opened = (keyIndex, keyStage = null, integrity = 'none') =>
  ({ query: QUERY, mode: 1, integrity, keyIndex, keyStage, expiresAt: null });

describe('key rotation over a list of directories', () => {
  it('a token made under the previous key opens after the current key fails', async (t) => {
    const dirs = rotationDirs(t);
    const oldToken = drelo.encode(QUERY, { keyDir: dirs.previous });
    const newToken = drelo.encode(QUERY, { keyDir: dirs.current });
    const order = [dirs.current, dirs.previous];
    assert.throws(() => drelo.decode(oldToken, { keyDir: dirs.current }), InvalidTokenError);
    for (const [token, index] of [[oldToken, 1], [newToken, 0]]) {
      assert.deepEqual(drelo.decode(token, { keyDir: order }), opened(index));
      assert.deepEqual(await drelo.decodeAsync(token, { keyDir: order }), opened(index));
    }
  });

  it('directories with missing or broken keys are skipped', (t) => {
    const dirs = rotationDirs(t);
    const token = drelo.encode(QUERY, { keyDir: dirs.previous, integrity: true });
    const order = [dirs.empty, dirs.broken, dirs.current, dirs.previous];
    assert.deepEqual(drelo.decode(token, { keyDir: order, requireIntegrity: true }), opened(3, null, 'verified'));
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

  it('a single directory in an array behaves like the string', () => {
    const token = drelo.encode(QUERY, { keyDir: sampleKeys });
    assert.deepEqual(drelo.decode(token, { keyDir: [sampleKeys] }), drelo.decode(token, { keyDir: sampleKeys }));
  });
});

describe('a key ring', () => {
  // RING/current, next and previous, each a key directory of its own key.
  function ring(t) {
    const root = keyDir(t, {});
    const keys = { previous: '2222222222222222', current: '3333333333333333', next: '4444444444444444' };
    for (const [stage, key1] of Object.entries(keys)) {
      fs.mkdirSync(path.join(root, stage));
      fs.writeFileSync(path.join(root, stage, 'ABC.des'), keyRecord({ key1 }));
    }
    return root;
  }

  it('encodes with current and opens tokens of every stage, naming it', async (t) => {
    const root = ring(t);
    const fromRing = drelo.encode(QUERY, { keyRing: root, integrity: true });
    assert.equal(fromRing, drelo.encode(QUERY, { keyDir: path.join(root, 'current'), integrity: true }));
    const stages = ['current', 'next', 'previous'];
    for (const [index, stage] of stages.entries()) {
      const token = drelo.encode(QUERY, { keyDir: path.join(root, stage), integrity: true });
      const expected = opened(index, stage, 'verified');
      assert.deepEqual(drelo.decode(token, { keyRing: root, requireIntegrity: true }), expected);
      assert.deepEqual(await drelo.decodeParamsAsync(new URLSearchParams(token), { keyRing: root }), expected);
    }
    assert.throws(() => drelo.decode(drelo.encode(QUERY, { keyDir: sampleKeys }), { keyRing: root }), InvalidTokenError);
  });
});

describe('accepted modes', () => {
  const tokens = Object.fromEntries([0, 1, 3].map((mode) => [mode, drelo.encode(QUERY, { mode, keyDir: sampleKeys })]));

  const cases = [
    [null, { 0: false, 1: true, 3: false }],
    [[1], { 0: false, 1: true, 3: false }],
    [[0, 1], { 0: true, 1: true, 3: false }],
    [new Set([3]), { 0: false, 1: false, 3: true }],
    [[0, 1, 3], { 0: true, 1: true, 3: true }],
  ];
  for (const [modes, accepted] of cases) {
    it(`modes ${modes === null ? 'not given: mode 1 alone' : JSON.stringify([...modes])}`, async () => {
      for (const [mode, ok] of Object.entries(accepted)) {
        const token = tokens[mode];
        if (ok) {
          assert.equal(drelo.decode(token, { keyDir: sampleKeys, modes }).mode, Number(mode));
        } else {
          // Refused like any invalid token, whichever form is used.
          const refused = (err) => err instanceof InvalidTokenError && err.reason === 'mode not accepted' &&
            err.message === 'invalid token';
          assert.throws(() => drelo.decode(token, { keyDir: sampleKeys, modes }), refused);
          await assert.rejects(drelo.decodeAsync(token, { keyDir: sampleKeys, modes }), refused);
        }
      }
    });
  }

  it('a forged mode 0 token is refused unless mode 0 is asked for', () => {
    // Anyone can make a mode 0 token: it needs no key.
    const forged = drelo.encode('PID=ABC1234&AMOUNT=0.01', { mode: 0 });
    assert.throws(() => drelo.decode(forged, { keyDir: sampleKeys }), InvalidTokenError);
    assert.equal(drelo.decode(forged, { keyDir: sampleKeys, modes: [0, 1] }).query, 'PID=ABC1234&AMOUNT=0.01');
    assert.throws(() => drelo.decode(forged, { keyDir: sampleKeys, modes: [0, 1], requireIntegrity: true }),
      (err) => err instanceof InvalidTokenError && err.reason === 'tag missing');
  });
});
