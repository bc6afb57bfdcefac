'use strict';
// Token lifetime: encode(..., { expiresIn }) appends EXP=<Unix seconds>
// and the integrity tag to a mode 0 or 1 token's query string; decode and
// decodeParams refuse a token past it (ExpiredTokenError), with the clock
// injected as `now`, through every form.  The shared vectors hold the
// malformed EXP values, maxLifetime and the tag's cases.
const assert = require('node:assert/strict');
const { describe, it } = require('node:test');

const drelo = require('..');
const { InvalidTokenError, ExpiredTokenError } = drelo;
const { sampleKeys, drelodePath, drelode } = require('./fixtures');

const QUERY = 'PID=ABC1234&ORDER=77';
const NOW = 1700000000;
const TEN_MINUTES = 600;
const EXP = NOW + TEN_MINUTES;

// decode and decodeParams, synchronous and promised, with the same options.
const openers = [
  ['decode', (t, o) => drelo.decode(t, o)],
  ['decodeAsync', (t, o) => drelo.decodeAsync(t, o)],
  ['decodeParams', (t, o) => drelo.decodeParams(new URLSearchParams(t), o)],
  ['decodeParamsAsync', (t, o) => drelo.decodeParamsAsync(new URLSearchParams(t), o)],
];

for (const mode of [1, 0]) {
  const token = drelo.encode(QUERY, { mode, keyDir: sampleKeys, expiresIn: TEN_MINUTES, now: NOW });
  const opened = { query: `${QUERY}&EXP=${EXP}`, mode, integrity: 'verified', keyIndex: 0, keyStage: null, expiresAt: EXP };
  const modes = [mode];

  describe(`a mode ${mode} token with a lifetime`, () => {
    it('carries EXP and the tag, and comes back with EXP, the tag verified', () => {
      assert.deepEqual(drelo.decode(token, { keyDir: sampleKeys, modes, now: NOW }), opened);
      // Trailing blanks are cut before EXP is appended, as the library cuts them.
      const blanks = drelo.encode(`${QUERY}  `, { mode, keyDir: sampleKeys, expiresIn: 0, now: NOW });
      assert.equal(drelo.decode(blanks, { keyDir: sampleKeys, modes, now: NOW }).query, `${QUERY}&EXP=${NOW}`);
    });

    const cases = [
      // [name, now, leeway, opens]
      ['long before EXP', NOW, 0, true],
      ['one second before EXP', EXP - 1, 0, true],
      ['at EXP', EXP, 0, true],
      ['one second after EXP', EXP + 1, 0, false],
      ['after EXP, within the leeway', EXP + 30, 30, true],
      ['after EXP, past the leeway', EXP + 31, 30, false],
    ];
    for (const [opener, open] of openers) {
      it(`${opener}: opens until EXP + leeway`, async () => {
        for (const [name, now, leeway, opens] of cases) {
          const options = { keyDir: sampleKeys, modes, now, leeway, requireExpiry: true };
          if (opens) {
            assert.deepEqual(await open(token, options), opened, name);
          } else {
            await assert.rejects(async () => open(token, options), (err) => {
              assert.ok(err instanceof ExpiredTokenError && err instanceof InvalidTokenError, `${name}: ${err}`);
              assert.equal(err.expiredAt, EXP);
              assert.equal(String(err), 'ExpiredTokenError: token expired');
              return true;
            });
          }
        }
      });
    }

    it('maxLifetime bounds how far ahead EXP may lie', () => {
      const options = { keyDir: sampleKeys, modes, now: NOW };
      assert.equal(drelo.decode(token, { ...options, maxLifetime: TEN_MINUTES }).expiresAt, EXP);
      assert.equal(drelo.decode(token, { ...options, maxLifetime: TEN_MINUTES - 30, leeway: 30 }).expiresAt, EXP);
      assert.throws(() => drelo.decode(token, { ...options, maxLifetime: TEN_MINUTES - 1 }),
        (err) => err instanceof InvalidTokenError && err.reason === 'lifetime too long');
    });
  });
}

describe('the clock', () => {
  it('is the real one when now is not given', () => {
    const fresh = drelo.encode(QUERY, { keyDir: sampleKeys, expiresIn: 60 });
    const { expiresAt } = drelo.decode(fresh, { keyDir: sampleKeys, requireExpiry: true });
    assert.ok(Math.abs(expiresAt - 60 - Date.now() / 1000) < 5, String(expiresAt));
    const old = drelo.encode(QUERY, { keyDir: sampleKeys, expiresIn: 60, now: NOW });
    assert.throws(() => drelo.decode(old, { keyDir: sampleKeys }), ExpiredTokenError);
  });
});

describe('tokens without a lifetime that counts', () => {
  const plain = drelo.encode(QUERY, { keyDir: sampleKeys });

  it('no EXP: opens, unless requireExpiry', async () => {
    for (const [opener, open] of openers) {
      assert.equal((await open(plain, { keyDir: sampleKeys })).expiresAt, null, opener);
      await assert.rejects(async () => open(plain, { keyDir: sampleKeys, requireExpiry: true }), (err) =>
        err instanceof InvalidTokenError && !(err instanceof ExpiredTokenError) && err.message === 'invalid token');
    }
  });

  it('an EXP written into the query string carries no tag: requireExpiry refuses it', () => {
    const untagged = drelo.encode(`${QUERY}&EXP=${EXP}`, { keyDir: sampleKeys });
    assert.deepEqual(drelo.decode(untagged, { keyDir: sampleKeys, now: NOW }),
      { query: `${QUERY}&EXP=${EXP}`, mode: 1, integrity: 'none', keyIndex: 0, keyStage: null, expiresAt: EXP });
    assert.throws(() => drelo.decode(untagged, { keyDir: sampleKeys, now: NOW, requireExpiry: true }),
      (err) => err instanceof InvalidTokenError && err.reason === 'tag missing');
  });
});

describe('tokens with EXP and drelode', { skip: drelodePath() ? false : 'drelode not found (set DRELOCRYPT_BUILD_DIR or DRELODE)' }, () => {
  it('drelode opens a token with a lifetime and sees EXP and MAC as plain parameters', () => {
    const token = drelo.encode(QUERY, { keyDir: sampleKeys, expiresIn: TEN_MINUTES, now: NOW });
    const opened = drelode(['-d', '-p', sampleKeys], Buffer.from(token));
    assert.equal(opened.status, 0);
    assert.match(opened.stdout.toString(), new RegExp(`^${QUERY}&EXP=${EXP}&MAC=[0-9a-f]{32}$`));
  });
});
