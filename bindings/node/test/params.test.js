'use strict';
// decodeParams: the parameters a web framework parsed from a token's URL
// rebuilt into the token and opened, for tokens of every mode and every
// kind of byte the escaping treats specially, parsed by the parsers
// applications use (URLSearchParams, node:querystring as Express's simple
// parser, Object.fromEntries of URLSearchParams as a plain object).
const assert = require('node:assert/strict');
const querystring = require('node:querystring');
const { describe, it } = require('node:test');

const drelo = require('..');
const { InvalidTokenError, KeyError, codes } = drelo;
const { sampleKeys, keyDir, keyRecord } = require('./fixtures');
const { queries } = require('./queries');

// Every escape class of the shared table, and names and PID values with
// the characters the header and names escape.  A parsed parameter has no
// way to tell "x" from "x=": the table keeps to parameters with "=" (see
// the mode 3 case below).
const paramQueries = [
  ...queries.filter(([, query]) => query.split('&').every((p) => p.includes('='))),
  ['escaped ampersand', 'PID=ABC1234&Q=R%26D&NOTE=Tom %26 Jerry&N=1'],
  ['a URL inside', 'PID=ABC1234&BACK=https://shop.example/cart?id=7&x=%41'],
  ['PID with + and %', 'PID=ABC+%z&N=1'],
  ['escapes in names', 'PID=ABC1234&a%41=1&b+c=2'],
];

const parsers = [
  ['URLSearchParams', (token) => new URLSearchParams(token)],
  ['querystring.parse', (token) => querystring.parse(token)],
  ['a plain object from URLSearchParams', (token) => Object.fromEntries(new URLSearchParams(token))],
];

describe('decodeParams gives back the query string byte for byte', () => {
  for (const [parserName, parse] of parsers) {
    for (const mode of [0, 1, 3]) {
      it(`${parserName}, mode ${mode}`, () => {
        for (const [name, query] of paramQueries) {
          // The key for a PID of "+" and "%" is the sample key ABC's.
          const token = drelo.encode(query, { mode, keyDir: sampleKeys });
          const expected = drelo.decode(token, { keyDir: sampleKeys });
          assert.equal(expected.mode, mode);
          assert.deepEqual(drelo.decodeParams(parse(token), { keyDir: sampleKeys }), expected, `${name}: ${token}`);
        }
      });
    }
  }

  it('the three forms agree', async () => {
    const token = drelo.encode(queries[1][1], { keyDir: sampleKeys });
    const params = new URLSearchParams(token);
    const expected = { query: queries[1][1], mode: 1 };
    assert.deepEqual(await drelo.decodeParamsAsync(params, { keyDir: sampleKeys }), expected);
    assert.deepEqual(await new Promise((resolve, reject) => drelo.decodeParams(params, { keyDir: sampleKeys },
      (err, result) => (err ? reject(err) : resolve(result)))), expected);
  });
});

describe('parameters around the token', () => {
  const query = 'PID=ABC1234&ORDER=77&NAME=Zoë+Co';

  for (const mode of [0, 1]) {
    it(`mode ${mode}: parameters a framework or proxy added do not stop the token`, () => {
      const token = drelo.encode(query, { mode, keyDir: sampleKeys });
      for (const url of [`utm_source=news&${token}&utm_medium=mail`, `${token}&fbclid=AbC%2B1&PID=XYZ`]) {
        assert.deepEqual(drelo.decodeParams(new URLSearchParams(url), { keyDir: sampleKeys }), { query, mode }, url);
        assert.deepEqual(drelo.decodeParams(querystring.parse(url), { keyDir: sampleKeys }), { query, mode }, url);
      }
    });
  }

  it('mode 3: a parameter without "=" comes back with one', () => {
    const token = drelo.encode('PID=ABC1234&FLAG&N=1', { mode: 3 });
    assert.equal(drelo.decode(token).query, 'PID=ABC1234&FLAG&N=1');
    assert.equal(drelo.decodeParams(new URLSearchParams(token)).query, 'PID=ABC1234&FLAG=&N=1');
  });

  it('mode 3: every parameter belongs to the token', () => {
    const token = drelo.encode(query, { mode: 3 });
    const params = new URLSearchParams(token);
    params.append('utm_source', 'news');
    assert.deepEqual(drelo.decodeParams(params), { query: `${query}&utm_source=news`, mode: 3 });
  });
});

describe('decodeParams fails as decode does', () => {
  const token = drelo.encode('PID=ABC1234&N=12', { keyDir: sampleKeys });

  it('a changed DATA value is an invalid token', () => {
    const params = new URLSearchParams(token);
    const data = params.get('DATA');
    params.set('DATA', `${data[0] === 'A' ? 'B' : 'A'}${data.slice(1)}`);
    assert.throws(() => drelo.decodeParams(params, { keyDir: sampleKeys }), InvalidTokenError);
  });

  it('no PID, no DATA or a NUL byte: invalid token', () => {
    const cases = [
      { CRYPTO: '1', DATA: 'AAAA' },
      { PID: 'ABC1234', CRYPTO: '1' },
      { PID: 'ABC1234', CRYPTO: '1', DATA: 'XSBZ/Zrys9RB6OSi\0fyrHUNXLoAxWXHF5AwMD' },
      {},
    ];
    for (const params of cases)
      assert.throws(() => drelo.decodeParams(params, { keyDir: sampleKeys }), InvalidTokenError, JSON.stringify(params));
  });

  it('key rotation, accepted modes and key problems', (t) => {
    const previous = keyDir(t, { 'ABC.des': keyRecord() });
    const old = new URLSearchParams(drelo.encode('PID=ABC1234&N=12', { keyDir: previous }));
    assert.equal(drelo.decodeParams(old, { keyDir: [sampleKeys, previous] }).query, 'PID=ABC1234&N=12');
    assert.throws(() => drelo.decodeParams(old, { keyDir: [sampleKeys, previous], modes: [0] }),
      (err) => err instanceof InvalidTokenError && err.code === codes.UER_BADURL);
    assert.throws(() => drelo.decodeParams(old, { keyDir: keyDir(t, {}) }),
      (err) => err instanceof KeyError && err.code === codes.UER_NOFILE);
  });
});
