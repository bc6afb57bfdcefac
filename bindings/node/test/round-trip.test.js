'use strict';
// Query strings with every kind of byte the escaping scheme treats
// specially come back exactly, in every mode, and the buffers the binding
// sizes hold the largest tokens such inputs make.
const assert = require('node:assert/strict');
const { describe, it } = require('node:test');

const drelo = require('..');
const { sampleKeys, keyDir, keyRecord } = require('./fixtures');
const { queries } = require('./queries');

const ALL = [0, 1, 3];
// The query string and mode a token opens as (every mode accepted).
function open(token, keyDir = sampleKeys) {
  const { query, mode } = drelo.decode(token, { keyDir, modes: ALL });
  return { query, mode };
}

describe('round trips', () => {
  for (const mode of [0, 1, 3]) {
    for (const [name, query] of queries) {
      it(`mode ${mode}: ${name}`, () => {
        const token = drelo.encode(query, { mode, keyDir: sampleKeys });
        assert.deepEqual(open(token), { query, mode });
      });
    }
  }

  it('raw bytes that are not UTF-8 survive as Buffers', () => {
    const query = Buffer.concat([Buffer.from('PID=ABC1234&RAW='), Buffer.from([0xe9, 0x80, 0xff, 0x01, 0x7f, 0x25])]);
    for (const mode of [0, 1, 3]) {
      const token = drelo.encode(query, { mode, keyDir: sampleKeys });
      const { query: back } = open(token);
      assert.deepEqual(back, query, `mode ${mode}`);
    }
  });

  // Each case drives one factor of the token's growth to its limit: a line
  // feed becomes six bytes, a "+" in a PID three in the header, and escaped
  // text doubles the share of "+" and "/" in the Base64 text.
  const worstCases = [
    ['all line feeds', `PID=ABC1234&T=${'\n'.repeat(5000)}X`],
    ['all escapes', `PID=ABC1234&T=${'\u00ff~'.repeat(3000)}`],
    ['PID of "+" and "%"', 'PID=+%+%+%+&T=1'],
    ['short query, long token', 'PID=ABC'],
  ];
  for (const [name, query] of worstCases) {
    it(`the token buffer holds the largest token: ${name}`, (t) => {
      // A key for the PID made only of escapes, beside a key for ABC.
      const dir = keyDir(t, { 'ABC.des': keyRecord(), '+%+.des': keyRecord({ marketId: '+%+' }) });
      for (const mode of [0, 1, 3]) {
        const token = drelo.encode(query, { mode, keyDir: dir });
        assert.deepEqual(open(token, dir), { query: query.trimEnd(), mode });
      }
    });
  }

  it('a token whose header the browser escaped still opens', () => {
    // The header carries the PID value as the query string has it (only
    // "+" and "%" are escaped there); a browser escapes blanks, quotes and
    // non-ASCII bytes of a link's query, and the library unescapes the
    // whole token before reading it.
    const query = 'PID=Zë "A"&N=1'; // a PID value of 7 bytes, the most the header carries
    const token = drelo.encode(query, { mode: 0 });
    assert.ok(token.startsWith('PID=Zë "A"&CRYPTO=0&DATA='));
    const asSent = encodeURI(token).replace(/"/g, '%22');
    assert.ok(asSent.startsWith('PID=Z%C3%AB%20%22A%22&'));
    assert.deepEqual(open(asSent), { query, mode: 0 });
  });

  it('a mode 3 token can carry the enciphered part of a mode 1 token', () => {
    const secret = drelo.encode('PID=ABC1234&CARD=4111 1111', { mode: 1, keyDir: sampleKeys });
    const data = secret.slice(secret.indexOf('DATA=') + 5);
    const plain = drelo.encode(`PID=ABC1234&ORDER=77&DATA=${data}`, { mode: 3, keyDir: sampleKeys });
    assert.deepEqual(open(plain), { query: 'PID=ABC1234&ORDER=77&CARD=4111 1111', mode: 3 });
  });

  it('trailing blanks are cut, as the library formats query strings', () => {
    const token = drelo.encode('PID=ABC1234&A=x   ', { mode: 0 });
    assert.equal(open(token).query, 'PID=ABC1234&A=x');
  });
});
