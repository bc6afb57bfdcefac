'use strict';
// decodeParams: the parameters a web framework parsed from a token's URL
// rebuilt into the token and opened, for tokens of every mode and every
// kind of byte the escaping treats specially, from every container
// applications hand over (URLSearchParams, node:querystring as Express's
// simple parser, qs as its extended parser, plain objects, Map, FormData,
// Headers), and through a real Express server with either parser.
const assert = require('node:assert/strict');
const querystring = require('node:querystring');
const { after, before, describe, it } = require('node:test');

const express = require('express');
const qs = require('qs');

const drelo = require('..');
const { InvalidTokenError, KeyError, codes } = drelo;
const { sampleKeys, keyDir, keyRecord } = require('./fixtures');
const { queries } = require('./queries');

const ALL = [0, 1, 3];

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

// Express's extended parser is qs.parse with these options.
const qsExtended = (text) => qs.parse(text, { allowPrototypes: true });

const parsers = [
  ['URLSearchParams', (token) => new URLSearchParams(token)],
  ['querystring.parse', (token) => querystring.parse(token)],
  ['qs.parse (Express extended)', qsExtended],
  ['a plain object from URLSearchParams', (token) => Object.fromEntries(new URLSearchParams(token))],
  ['a Map', (token) => new Map(new URLSearchParams(token))],
  ['an array of pairs', (token) => [...new URLSearchParams(token)]],
  ['FormData', (token) => {
    const form = new FormData();
    for (const [name, value] of new URLSearchParams(token)) form.append(name, value);
    return form;
  }],
];

describe('decodeParams gives back the query string byte for byte', () => {
  for (const [parserName, parse] of parsers) {
    for (const mode of [0, 1, 3]) {
      it(`${parserName}, mode ${mode}`, () => {
        for (const [name, query] of paramQueries) {
          // qs reads brackets in names as structure and drops empty names:
          // the mode 3 tokens of such names cannot be rebuilt from its
          // objects.
          if (parserName.startsWith('qs') && mode === 3 && /[[\]]|&=/.test(query)) continue;
          // The key for a PID of "+" and "%" is the sample key ABC's.
          const token = drelo.encode(query, { mode, keyDir: sampleKeys });
          const expected = drelo.decode(token, { keyDir: sampleKeys, modes: ALL });
          assert.equal(expected.mode, mode);
          assert.deepEqual(drelo.decodeParams(parse(token), { keyDir: sampleKeys, modes: ALL }), expected,
            `${name}: ${token}`);
        }
      });
    }
  }

  it('the three forms agree', async () => {
    const token = drelo.encode(queries[1][1], { keyDir: sampleKeys });
    const params = new URLSearchParams(token);
    const expected = drelo.decode(token, { keyDir: sampleKeys });
    assert.deepEqual(await drelo.decodeParamsAsync(params, { keyDir: sampleKeys }), expected);
    assert.deepEqual(await new Promise((resolve, reject) => drelo.decodeParams(params, { keyDir: sampleKeys },
      (err, result) => (err ? reject(err) : resolve(result)))), expected);
  });
});

describe('parameters around the token', () => {
  const query = 'PID=ABC1234&ORDER=77&NAME=Zoë+Co';

  for (const mode of [0, 1]) {
    it(`mode ${mode}: parameters a framework or proxy added do not stop the token, whatever their type`, () => {
      const token = drelo.encode(query, { mode, keyDir: sampleKeys });
      const urls = [
        `utm_source=news&${token}&utm_medium=mail`,
        `${token}&fbclid=AbC%2B1`,
        `${token}&utm[src]=x&utm[medium][0]=mail`,
        `list[]=1&${token}&list[]=2&deep[a][b][c]=1`,
      ];
      for (const url of urls) {
        for (const [parserName, parse] of parsers) {
          assert.deepEqual(drelo.decodeParams(parse(url), { keyDir: sampleKeys, modes: ALL }).query, query,
            `${parserName}: ${url}`);
        }
      }
    });
  }

  it('mode 3: a parameter without "=" comes back with one', () => {
    const token = drelo.encode('PID=ABC1234&FLAG&N=1', { mode: 3 });
    assert.equal(drelo.decode(token, { modes: [3] }).query, 'PID=ABC1234&FLAG&N=1');
    assert.equal(drelo.decodeParams(new URLSearchParams(token), { modes: [3] }).query, 'PID=ABC1234&FLAG=&N=1');
  });

  it('mode 3: every parameter belongs to the token', () => {
    const token = drelo.encode(query, { mode: 3 });
    const params = new URLSearchParams(token);
    params.append('utm_source', 'news');
    assert.equal(drelo.decodeParams(params, { modes: [3] }).query, `${query}&utm_source=news`);
  });
});

describe('a parameter the token reads, in a form no token holds', () => {
  const token = drelo.encode('PID=ABC1234&N=12', { keyDir: sampleKeys });
  const params = Object.fromEntries(new URLSearchParams(token));
  const plain = drelo.encode('PID=ABC1234&N=12', { mode: 3 });

  // What qs makes of such links, and the same by hand.
  const cases = [
    ['DATA[a]=1 (qs: an object)', qsExtended(`${token}&DATA[a]=1`)],
    ['PID[]=... (qs: an array of one)', qsExtended(token.replace('PID=', 'PID[]='))],
    ['DATA as an array of one', { ...params, DATA: [params.DATA] }],
    ['CRYPTO as an object', { ...params, CRYPTO: { 0: '1' } }],
    ['PID undefined', { ...params, PID: undefined }],
    ['DATA a number in a Map', new Map([...Object.entries(params), ['DATA', 7]])],
    ['DATA a File in FormData', (() => {
      const form = new FormData();
      form.append('PID', params.PID);
      form.append('CRYPTO', params.CRYPTO);
      form.append('DATA', new Blob([params.DATA]));
      return form;
    })()],
    ['mode 3: a name in brackets (qs: an object)', qsExtended(`${plain}&X[a]=1`)],
  ];
  for (const [name, parsed] of cases) {
    it(`${name}: an invalid token, never a TypeError`, async () => {
      const options = { keyDir: sampleKeys, modes: ALL };
      assert.throws(() => drelo.decodeParams(parsed, options), InvalidTokenError);
      await assert.rejects(drelo.decodeParamsAsync(parsed, options), InvalidTokenError);
    });
  }
});

describe('what decodeParams takes', () => {
  const token = drelo.encode('PID=ABC1234&N=12', { keyDir: sampleKeys });

  it('any iterable of [name, value] pairs', () => {
    function* pairs() {
      yield* new URLSearchParams(token);
    }
    assert.equal(drelo.decodeParams(pairs(), { keyDir: sampleKeys }).query, 'PID=ABC1234&N=12');
    // Headers are iterable too, but their names come back in lower case:
    // no PID.
    assert.throws(() => drelo.decodeParams(new Headers([...new URLSearchParams(token)]), { keyDir: sampleKeys }),
      InvalidTokenError);
  });

  const refused = [
    ['a string', 'PID=ABC1234'],
    ['a number', 5],
    ['null', null],
    ['undefined', undefined],
    ['a class instance', new (class Params { constructor() { this.PID = 'ABC1234'; } })()],
    ['a Date', new Date()],
    ['an iterable of strings', ['PID=ABC1234']],
    ['an iterable of triples', [['PID', 'ABC1234', 'x']]],
    ['a pair with a name not a string', new Map([[1, 'x']])],
  ];
  for (const [name, params] of refused) {
    it(`${name}: TypeError`, async () => {
      assert.throws(() => drelo.decodeParams(params, { keyDir: sampleKeys }), TypeError);
      await assert.rejects(drelo.decodeParamsAsync(params, { keyDir: sampleKeys }), TypeError);
    });
  }
});

describe('decodeParams fails as decode does', () => {
  const token = drelo.encode('PID=ABC1234&N=12', { keyDir: sampleKeys });

  it('a changed DATA value is an invalid token', () => {
    const params = new URLSearchParams(token);
    const data = params.get('DATA');
    params.set('DATA', `${data[0] === 'A' ? 'B' : 'A'}${data.slice(1)}`);
    assert.throws(() => drelo.decodeParams(params, { keyDir: sampleKeys }), InvalidTokenError);
  });

  it('key rotation, accepted modes and key problems', (t) => {
    const previous = keyDir(t, { 'ABC.des': keyRecord() });
    const old = new URLSearchParams(drelo.encode('PID=ABC1234&N=12', { keyDir: previous }));
    const opened = drelo.decodeParams(old, { keyDir: [sampleKeys, previous] });
    assert.deepEqual([opened.query, opened.keyIndex], ['PID=ABC1234&N=12', 1]);
    assert.throws(() => drelo.decodeParams(old, { keyDir: [sampleKeys, previous], modes: [0] }),
      (err) => err instanceof InvalidTokenError && err.reason === 'mode not accepted');
    assert.throws(() => drelo.decodeParams(old, { keyDir: keyDir(t, {}) }),
      (err) => err instanceof KeyError && err.code === codes.UER_NOFILE);
  });
});

describe('through an Express server (127.0.0.1)', () => {
  let server;
  let base;
  before(async () => {
    const app = express();
    for (const parser of ['simple', 'extended']) {
      const sub = express();
      sub.set('query parser', parser);
      sub.get('/', (req, res) => {
        try {
          res.json({ query: drelo.decodeParams(req.query, { keyDir: sampleKeys, requireIntegrity: true }).query });
        } catch (err) {
          res.status(err instanceof InvalidTokenError ? 403 : 500).json({ error: err.constructor.name });
        }
      });
      app.use(`/${parser}`, sub);
    }
    await new Promise((resolve) => {
      server = app.listen(0, '127.0.0.1', resolve);
    });
    base = `http://127.0.0.1:${server.address().port}`;
  });
  after(() => new Promise((resolve) => server.close(resolve)));

  async function get(url) {
    const res = await fetch(url, { signal: AbortSignal.timeout(10000) });
    return [res.status, await res.json()];
  }

  const query = 'PID=ABC1234&ORDER=77&NAME=Zoë+Co';
  const token = drelo.encode(query, { keyDir: sampleKeys, integrity: true });
  // [name, link, status with the simple parser, with the extended one]:
  // the simple parser takes brackets as part of a name, so DATA[a] is
  // another parameter there.
  const links = [
    ['the link as made', token, 200, 200],
    ['utm[src]=x appended', `${token}&utm[src]=x`, 200, 200],
    ['a list appended', `${token}&a[]=1&a[]=2`, 200, 200],
    ['DATA[a]=1 appended', `${token}&DATA[a]=1`, 200, 403],
    ['PID given twice', `${token}&PID=XYZ0001`, 403, 403],
    ['PID[] in place of PID', token.replace('PID=', 'PID[]='), 403, 403],
  ];
  for (const [parser, column] of [['simple', 2], ['extended', 3]]) {
    it(`${parser} query parser: the token opens, and a hostile parameter is an invalid token`, async () => {
      for (const link of links) {
        const [name, url, expected] = [link[0], link[1], link[column]];
        const [got, body] = await get(`${base}/${parser}/?${url}`);
        assert.equal(got, expected, `${name}: ${JSON.stringify(body)}`);
        if (expected === 200) assert.equal(body.query, query);
        else assert.deepEqual(body, { error: 'InvalidTokenError' });
      }
    });
  }
});
