'use strict';
// Every size across the boundaries of the fixed buffers on a call's path:
// the addon converts and writes texts of up to 8 KB on the stack and
// longer ones in storage from malloc, libdrelotoken works in 2 KB local
// buffers before it takes memory.  Each query string of every size in a
// window around a boundary makes a token of every mode that opens to it
// again (a mode 3 token is 9 bytes longer than its query string, so the
// windows hold tokens of every size too), synchronously and queued.  The
// encode buffer of an 8 KB token is crossed by queries of about 670 bytes.
const assert = require('node:assert/strict');
const { describe, it } = require('node:test');

const drelo = require('..');
const { sampleKeys } = require('./fixtures');

const windows = [
  ['the encode output buffer (8 KB token)', 600, 720],
  ['the library\'s 2 KB buffers', 1990, 2100],
  ['the addon\'s 8 KB buffers', 8090, 8200],
];

// A query string of exactly n bytes: letters, a blank and a "+" now and
// then, one two-byte character, so that its UTF-8 conversion is neither
// all ASCII nor one byte per character, and a letter last (trailing
// blanks are cut).
function queryOf(n) {
  const head = 'PID=ABC1234&T=é';
  let body = '';
  for (let i = 1; body.length < n - Buffer.byteLength(head) - 1; i++) body += i % 37 === 0 ? ' ' : i % 53 === 0 ? '+' : 'x';
  return `${head}${body}z`;
}

// Compares without printing kilobytes of text.
function same(actual, expected, label) {
  assert.ok(actual === expected, `${label}: ${actual.length} characters back, ${expected.length} expected`);
}

describe('every size across the buffers\' boundaries', () => {
  for (const [name, from, to] of windows) {
    it(`${name}: query strings of ${from} to ${to} bytes, synchronous`, () => {
      for (let n = from; n <= to; n++) {
        const query = queryOf(n);
        assert.equal(Buffer.byteLength(query), n);
        for (const mode of [0, 1, 3]) {
          const token = drelo.encode(query, { mode, keyDir: sampleKeys });
          const opened = drelo.decode(token, { keyDir: sampleKeys, modes: [mode] });
          same(opened.query, query, `${n} bytes, mode ${mode}`);
          const bytes = drelo.decode(Buffer.from(token), { keyDir: sampleKeys, modes: [mode] });
          assert.ok(bytes.query.equals(Buffer.from(query)), `${n} bytes, mode ${mode}, Buffer`);
        }
        const tagged = drelo.encode(query, { keyDir: sampleKeys, integrity: true });
        same(drelo.decodeParams(new URLSearchParams(tagged), { keyDir: sampleKeys, requireIntegrity: true }).query,
          query, `${n} bytes, tagged`);
      }
    });

    it(`${name}: query strings of ${from} to ${to} bytes, queued`, async () => {
      for (let n = from; n <= to; n++) {
        const query = queryOf(n);
        for (const mode of [0, 1, 3]) {
          const token = await drelo.encodeAsync(query, { mode, keyDir: sampleKeys });
          same((await drelo.decodeAsync(token, { keyDir: sampleKeys, modes: [mode] })).query, query,
            `${n} bytes, mode ${mode}`);
        }
      }
    });
  }

  it('short query strings with tokens across 8 KB (line feeds: six bytes each in the token)', async () => {
    // The addon tries its 8 KB buffer first for a query string of up to
    // 4 KB, and encodes again when the library says the token needs more.
    let crossed = 0;
    for (let feeds = 900; feeds <= 1400; feeds += 3) {
      const query = `PID=ABC1234&T=${'\n'.repeat(feeds)}z`;
      for (const mode of [0, 1]) {
        const token = drelo.encode(query, { mode, keyDir: sampleKeys });
        crossed += token.length > 8192 ? 1 : 0;
        assert.equal(token, await drelo.encodeAsync(query, { mode, keyDir: sampleKeys }), `${feeds} line feeds`);
        same(drelo.decode(token, { keyDir: sampleKeys, modes: [mode] }).query, query, `${feeds} line feeds`);
      }
    }
    assert.ok(crossed > 10 && crossed < 300, `${crossed} tokens over 8 KB`);
  });

  it('invalid tokens of every size around 8 KB fail as invalid tokens', () => {
    // An invalid token's path through the same buffers: a mode 3 token
    // with its PID twice, a mode 1 token with its last block changed.
    for (let n = 8080; n <= 8200; n++) {
      const twice = `${drelo.encode(queryOf(n), { mode: 3 })}&PID=X`;
      assert.throws(() => drelo.decode(twice, { modes: [3] }), drelo.InvalidTokenError, `${n} bytes, mode 3`);
      const token = drelo.encode(queryOf(n), { keyDir: sampleKeys });
      const at = token.length - 6;
      const damaged = token.slice(0, at) + (token[at] === 'A' ? 'B' : 'A') + token.slice(at + 1);
      assert.throws(() => drelo.decode(damaged, { keyDir: sampleKeys }), drelo.InvalidTokenError, `${n} bytes, mode 1`);
    }
  });
});
