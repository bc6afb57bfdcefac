'use strict';
// Token lifetime: encode(..., { expiresIn }) appends EXP=<Unix seconds> to
// a mode 1 token's query string; decode and decodeParams refuse a token
// past it (ExpiredTokenError) with the clock injected as `now`.
const assert = require('node:assert/strict');
const { describe, it } = require('node:test');

const drelo = require('..');
const { InvalidTokenError, ExpiredTokenError, codes } = drelo;
const { sampleKeys, drelodePath, drelode } = require('./fixtures');

const QUERY = 'PID=ABC1234&ORDER=77';
const NOW = 1700000000;
const TEN_MINUTES = 600;
const token = drelo.encode(QUERY, { keyDir: sampleKeys, expiresIn: TEN_MINUTES, now: NOW });
const EXP = NOW + TEN_MINUTES;

// decode and decodeParams, synchronous and promised, with the same options.
const openers = [
  ['decode', (t, o) => drelo.decode(t, o)],
  ['decodeAsync', (t, o) => drelo.decodeAsync(t, o)],
  ['decodeParams', (t, o) => drelo.decodeParams(new URLSearchParams(t), o)],
  ['decodeParamsAsync', (t, o) => drelo.decodeParamsAsync(new URLSearchParams(t), o)],
];

describe('a token with a lifetime', () => {
  it('carries EXP as the last parameter, and comes back with it', () => {
    assert.deepEqual(drelo.decode(token, { keyDir: sampleKeys, now: NOW }), { query: `${QUERY}&EXP=${EXP}`, mode: 1 });
    // Trailing blanks are cut before EXP is appended, as the library cuts them.
    const blanks = drelo.encode(`${QUERY}  `, { keyDir: sampleKeys, expiresIn: 0, now: NOW });
    assert.equal(drelo.decode(blanks, { keyDir: sampleKeys, now: NOW }).query, `${QUERY}&EXP=${NOW}`);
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
    for (const [name, now, leeway, opens] of cases) {
      it(`${opener}: ${name}`, async () => {
        const options = { keyDir: sampleKeys, now, leeway };
        if (opens) {
          assert.deepEqual(await open(token, options), { query: `${QUERY}&EXP=${EXP}`, mode: 1 });
        } else {
          await assert.rejects(async () => open(token, options), (err) => {
            assert.ok(err instanceof ExpiredTokenError && err instanceof InvalidTokenError, String(err));
            assert.equal(err.expiredAt, EXP);
            assert.equal(err.code, codes.UER_BADURL);
            assert.equal(String(err), 'ExpiredTokenError: token expired');
            return true;
          });
        }
      });
    }
  }

  it('the clock is the real one when now is not given', () => {
    const fresh = drelo.encode(QUERY, { keyDir: sampleKeys, expiresIn: 60 });
    const { query } = drelo.decode(fresh, { keyDir: sampleKeys });
    const exp = Number(/&EXP=(\d+)$/.exec(query)[1]);
    assert.ok(Math.abs(exp - 60 - Date.now() / 1000) < 5, query);
    assert.throws(() => drelo.decode(token, { keyDir: sampleKeys }), ExpiredTokenError);
  });
});

describe('tokens without a usable EXP', () => {
  const plain = drelo.encode(QUERY, { keyDir: sampleKeys });

  it('no EXP: opens, unless requireExpiry', async () => {
    for (const [opener, open] of openers) {
      assert.deepEqual(await open(plain, { keyDir: sampleKeys }), { query: QUERY, mode: 1 }, opener);
      assert.deepEqual(await open(plain, { keyDir: sampleKeys, requireExpiry: false }), { query: QUERY, mode: 1 });
      await assert.rejects(async () => open(plain, { keyDir: sampleKeys, requireExpiry: true }), (err) =>
        err instanceof InvalidTokenError && !(err instanceof ExpiredTokenError) && err.message === 'invalid token');
      assert.deepEqual(await open(token, { keyDir: sampleKeys, requireExpiry: true, now: NOW }),
        { query: `${QUERY}&EXP=${EXP}`, mode: 1 }, opener);
    }
  });

  // The library takes EXP as any parameter when a query string holds one:
  // such tokens are what a sender could make of a malformed lifetime.
  const malformed = ['EXP=', 'EXP=12x', 'EXP=-5', 'EXP=1.5', 'EXP=9999999999999', `EXP=${EXP}&EXP=${EXP}`];
  for (const exp of malformed) {
    it(`a malformed ${exp} is an invalid token`, () => {
      const bad = drelo.encode(`${QUERY}&${exp}`, { keyDir: sampleKeys });
      assert.throws(() => drelo.decode(bad, { keyDir: sampleKeys, now: NOW }),
        (err) => err instanceof InvalidTokenError && !(err instanceof ExpiredTokenError));
    });
  }

  it('EXP in a mode 0 or 3 token is held to the clock too, though anyone can change it', () => {
    for (const mode of [0, 3]) {
      const t = drelo.encode(`${QUERY}&EXP=${EXP}`, { mode });
      assert.equal(drelo.decode(t, { now: EXP }).query, `${QUERY}&EXP=${EXP}`);
      assert.throws(() => drelo.decode(t, { now: EXP + 1 }), ExpiredTokenError);
    }
  });
});

describe('tokens with EXP and drelode', { skip: drelodePath() ? false : 'drelode not found (set DRELOCRYPT_BUILD_DIR or DRELODE)' }, () => {
  it('drelode opens a token with a lifetime and sees EXP as a plain parameter', () => {
    const opened = drelode(['-d', '-p', sampleKeys], Buffer.from(token));
    assert.equal(opened.status, 0);
    assert.equal(opened.stdout.toString(), `${QUERY}&EXP=${EXP}`);
  });

  it('a drelode token whose query string holds EXP is held to it', () => {
    const made = drelode(['-c', '1', '-p', sampleKeys], Buffer.from(`${QUERY}&EXP=${EXP}`));
    assert.equal(made.status, 0);
    assert.equal(made.stdout.toString(), token);
    assert.equal(drelo.decode(made.stdout, { keyDir: sampleKeys, now: EXP }).query.toString(), `${QUERY}&EXP=${EXP}`);
    assert.throws(() => drelo.decode(made.stdout, { keyDir: sampleKeys, now: EXP + 1 }), ExpiredTokenError);
  });
});
