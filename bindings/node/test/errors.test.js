'use strict';
// Every failure reaches the caller as the right exception: the library's
// kinds as DreloError's classes with its code, reason and message, the
// caller's argument errors as Node's own TypeError and RangeError.  Which
// token fails which check is the shared vectors' (vectors.test.js); this
// file holds what is Node's: classes, fields, messages, argument rules.
const assert = require('node:assert/strict');
const { describe, it } = require('node:test');

const drelo = require('..');
const { DreloError, InvalidTokenError, ExpiredTokenError, KeyError, codes } = drelo;
const { sampleKeys, keyDir, keyRecord } = require('./fixtures');
const { vectors, vectorCase, decodeOptions } = require('./vectors');

const TOKEN1 = vectorCase('encode', 'worked example, mode 1').expect.token;
const QUERY = 'PID=ABC1234&N=12';

function caught(fn) {
  try {
    fn();
  } catch (err) {
    return err;
  }
  assert.fail('no exception');
}

describe('invalid tokens', () => {
  const invalid = vectors.decode.filter((c) => c.expect.error && c.expect.error.kind === 'invalid token');

  it('every invalid token of the shared vectors gives one message, text and stack line', () => {
    const errs = invalid.map((c) => caught(() => drelo.decode(c.input.token, decodeOptions(c.input))));
    assert.ok(new Set(errs.map((e) => e.reason)).size > 10, 'the cases cover many causes');
    for (const view of [(e) => e.message, (e) => String(e), (e) => e.stack.split('\n')[0], (e) => e.constructor])
      assert.deepEqual([...new Set(errs.map(view))], [view(errs[0])]);
    assert.equal(String(errs[0]), 'InvalidTokenError: invalid token');
  });

  it('code and name are the result code behind it, reason the one cause', () => {
    const cases = [
      ['tagged, cut short', codes.UER_BADPAD, 'UER_BADPAD', 'padding'],
      ['tagged, a middle block changed', codes.UER_CRC, 'UER_CRC', 'checksum'],
      // The conventions' own checks have no result code.
      ['tag that does not match', 0, 'InvalidTokenError', 'tag mismatch'],
      ['mode 0 refused by default', 0, 'InvalidTokenError', 'mode not accepted'],
    ];
    for (const [name, code, errName, reason] of cases) {
      const { input } = vectorCase('decode', name);
      const err = caught(() => drelo.decode(input.token, decodeOptions(input)));
      assert.ok(err instanceof InvalidTokenError && err instanceof DreloError && err instanceof Error, name);
      assert.deepEqual([err.code, err.name, err.reason], [code, errName, reason], name);
    }
  });

  it('an expired token is an invalid token with its EXP', () => {
    const { input, expect } = vectorCase('decode', 'lifetime past');
    const err = caught(() => drelo.decode(input.token, decodeOptions(input)));
    assert.ok(err instanceof ExpiredTokenError && err instanceof InvalidTokenError);
    assert.deepEqual([String(err), err.expiredAt, err.reason], ['ExpiredTokenError: token expired',
      expect.error.expired_at, 'expired']);
  });

  it('an unescaped "/" of the Base64 text still opens', () => {
    // What a server that unescapes %2F before the token is read leaves.
    assert.equal(drelo.decode(TOKEN1.replace('%2F', '/'), { keyDir: sampleKeys }).query, QUERY);
  });
});

describe('key problems', () => {
  const records = [
    ['no key file', {}, codes.UER_NOFILE, 'key missing'],
    ['file longer than a key record', { 'ABC.des': Buffer.concat([keyRecord(), Buffer.from([0])]) },
      codes.UER_NOKEY, 'key unusable'],
    ['file shorter than a key record', { 'ABC.des': keyRecord().subarray(0, 37) }, codes.UER_BADKEY, 'key invalid'],
    ['wrong magic', { 'ABC.des': keyRecord({ magic: 'ZEN' }) }, codes.UER_BADKEY, 'key invalid'],
  ];
  for (const [name, files, code, reason] of records) {
    it(`${name}: encode, decode and keyInfo throw KeyError`, (t) => {
      const dir = keyDir(t, files);
      for (const fn of [() => drelo.encode(QUERY, { keyDir: dir }), () => drelo.decode(TOKEN1, { keyDir: dir }),
        () => drelo.keyInfo('ABC', dir)]) {
        const err = caught(fn);
        assert.ok(err instanceof KeyError && err instanceof DreloError, String(err));
        assert.deepEqual([err.code, err.name, err.reason], [code, Object.keys(codes).find((k) => codes[k] === code), reason]);
      }
    });
  }
});

describe('argument errors the library finds', () => {
  // The library's message, Node's class: RangeError for a value outside
  // its range, TypeError for the rest.
  const cases = [
    ['encode without PID', () => drelo.encode('N=12', { mode: 0 }), TypeError, 'query string without PID'],
    ['encode with CRYPTO=9 in the query', () => drelo.encode('PID=ABC&CRYPTO=9', { mode: 0 }), TypeError,
      'query string with a CRYPTO value other than 0 to 3'],
    ['encode in mode 2', () => drelo.encode('PID=ABC', { mode: 2, keyDir: sampleKeys }), RangeError,
      'crypto mode 2 is reserved'],
    ['encode with CRYPTO=2 in the query', () => drelo.encode('PID=ABC&CRYPTO=2', { keyDir: sampleKeys }), RangeError,
      'crypto mode 2 is reserved'],
    ['encode in mode 1 without a key directory', () => drelo.encode('PID=ABC'), TypeError, 'a key directory is needed'],
    ['a tag without a key directory', () => drelo.encode('PID=ABC', { mode: 0, integrity: true }), TypeError,
      'a key directory is needed'],
    ['keyInfo without a key directory', () => drelo.keyInfo('ABC'), TypeError, 'a key directory is needed'],
    ['a lifetime in mode 3', () => drelo.encode('PID=ABC', { mode: 3, expiresIn: 60 }), TypeError,
      'crypto mode 3 tokens carry no lifetime and no tag'],
    ['a tag in mode 3', () => drelo.encode('PID=ABC', { mode: 3, integrity: true, keyDir: sampleKeys }), TypeError,
      'crypto mode 3 tokens carry no lifetime and no tag'],
    ['a query string holding EXP', () => drelo.encode('PID=ABC1234&EXP=5', { keyDir: sampleKeys, expiresIn: 60 }),
      TypeError, 'query string already holds EXP'],
    ['a negative lifetime', () => drelo.encode('PID=ABC', { keyDir: sampleKeys, expiresIn: -1 }), RangeError,
      'lifetime negative or ending outside 2001-09-09 to 2286-11-20'],
    ['key directories and a key ring', () => drelo.decode(TOKEN1, { keyDir: sampleKeys, keyRing: sampleKeys }),
      TypeError, 'give key directories or a key ring, not both'],
    ['a negative leeway', () => drelo.decode(TOKEN1, { keyDir: sampleKeys, leeway: -1 }), RangeError, 'leeway negative'],
    ['a negative maxLifetime', () => drelo.decode(TOKEN1, { keyDir: sampleKeys, maxLifetime: -1 }), RangeError,
      'max_lifetime negative'],
    ['a query string with a NUL byte', () => drelo.encode('PID=ABC\0&N=1', { mode: 0 }), TypeError,
      'text holds a NUL byte'],
    ['a key directory with a NUL byte', () => drelo.encode('PID=ABC', { keyDir: 'a\0b' }), TypeError,
      'keyDir must not contain NUL bytes'],
    ['a key directory list with a NUL byte', () => drelo.decode(TOKEN1, { keyDir: [sampleKeys, 'a\0'] }), TypeError,
      'keyDir must not contain NUL bytes'],
    ['a key ring with a NUL byte', () => drelo.decode(TOKEN1, { keyRing: 'a\0b' }), TypeError,
      'keyRing must not contain NUL bytes'],
    ['a key identifier with a NUL byte', () => drelo.keyInfo('AB\0', sampleKeys), TypeError,
      'keyId must not contain NUL bytes'],
  ];
  for (const [name, fn, type, message] of cases) {
    it(`${name}: ${type.name}`, () => {
      const err = caught(fn);
      assert.ok(err instanceof type && !(err instanceof DreloError), String(err));
      assert.equal(err.message, message);
      assert.equal(err.code, type === RangeError ? 'ERR_OUT_OF_RANGE' : 'ERR_INVALID_ARG_VALUE');
      assert.equal(typeof err.reason, 'string');
    });
  }

  it('a token holding a NUL byte came from outside: an invalid token', () => {
    const err = caught(() => drelo.decode(Buffer.from('PID=A\0'), { keyDir: sampleKeys }));
    assert.ok(err instanceof InvalidTokenError && err.reason === 'nul in token');
  });
});

describe('argument types', () => {
  const cases = [
    ['query of a wrong type', () => drelo.encode(42, { mode: 0 }), TypeError],
    ['token array of numbers', () => drelo.decode([1, 2], { keyDir: sampleKeys }), TypeError],
    ['Uint16Array token', () => drelo.decode(new Uint16Array(4), { keyDir: sampleKeys }), TypeError],
    ['mode as a string', () => drelo.encode('PID=ABC', { mode: '0' }), TypeError],
    ['mode 4', () => drelo.encode('PID=ABC', { mode: 4 }), RangeError],
    ['mode 0.5', () => drelo.encode('PID=ABC', { mode: 0.5 }), RangeError],
    ['keyDir a number', () => drelo.encode('PID=ABC', { keyDir: 1 }), TypeError],
    ['keyRing an array', () => drelo.decode(TOKEN1, { keyRing: [sampleKeys] }), TypeError],
    ['keyDir an empty array', () => drelo.decode(TOKEN1, { keyDir: [] }), RangeError],
    ['keyDir array holding null', () => drelo.decode(TOKEN1, { keyDir: [sampleKeys, null] }), TypeError],
    // A hole is no directory: it must not reach the library as a null one.
    ['keyDir array with a hole', () => drelo.decode(TOKEN1, { keyDir: [, sampleKeys] }), TypeError],
    ['keyDir array for encode', () => drelo.encode('PID=ABC', { keyDir: [sampleKeys] }), TypeError],
    ['modes a number', () => drelo.decode(TOKEN1, { keyDir: sampleKeys, modes: 1 }), TypeError],
    ['modes empty', () => drelo.decode(TOKEN1, { keyDir: sampleKeys, modes: [] }), RangeError],
    ['modes holding 5', () => drelo.decode(TOKEN1, { keyDir: sampleKeys, modes: [1, 5] }), RangeError],
    ['options a string', () => drelo.decode(TOKEN1, 'keys'), TypeError],
    ['options an array', () => drelo.encode('PID=ABC', [1]), TypeError],
    ['callback not a function', () => drelo.encode('PID=ABC', { mode: 0 }, 'cb'), TypeError],
    ['keyId a number', () => drelo.keyInfo(7, sampleKeys), TypeError],
    ['expiresIn a string', () => drelo.encode('PID=ABC', { keyDir: sampleKeys, expiresIn: '60' }), TypeError],
    ['expiresIn a fraction', () => drelo.encode('PID=ABC', { keyDir: sampleKeys, expiresIn: 0.5 }), RangeError],
    ['now a string, even without a lifetime', () => drelo.encode('PID=ABC', { keyDir: sampleKeys, now: '5' }), TypeError],
    ['integrity a number', () => drelo.encode('PID=ABC', { keyDir: sampleKeys, integrity: 1 }), TypeError],
    ['requireExpiry a number', () => drelo.decode(TOKEN1, { keyDir: sampleKeys, requireExpiry: 1 }), TypeError],
    ['requireIntegrity a string', () => drelo.decode(TOKEN1, { keyDir: sampleKeys, requireIntegrity: 'yes' }),
      TypeError],
    ['maxLifetime a string', () => drelo.decode(TOKEN1, { keyDir: sampleKeys, maxLifetime: '60' }), TypeError],
  ];
  for (const [name, fn, type] of cases) {
    it(name, () => {
      const err = caught(fn);
      assert.ok(err instanceof type && !(err instanceof DreloError), String(err));
    });
  }
});

describe('one argument rule in Node, Python and PHP', () => {
  const NOW = 1767225600;

  it('now without a lifetime is ignored by encode', () => {
    for (const now of [NOW, 0, null, undefined])
      assert.equal(drelo.encode(QUERY, { keyDir: sampleKeys, now }), TOKEN1, String(now));
  });

  it('now null or undefined is the clock', () => {
    const clock = () => Math.floor(Date.now() / 1000);
    for (const now of [null, undefined]) {
      const before = clock();
      const token = drelo.encode(QUERY, { keyDir: sampleKeys, expiresIn: 60, now });
      const { expiresAt } = drelo.decode(token, { keyDir: sampleKeys, now });
      assert.ok(expiresAt >= before + 60 && expiresAt <= clock() + 60, `${now}: ${expiresAt}`);
      const old = drelo.encode(QUERY, { keyDir: sampleKeys, expiresIn: 60, now: NOW });
      assert.throws(() => drelo.decode(old, { keyDir: sampleKeys, now }), ExpiredTokenError);
    }
  });

  it('a null entry in a key directory list is an argument error, never skipped', () => {
    for (const keyDirs of [[null], [sampleKeys, null], [null, sampleKeys]])
      assert.throws(() => drelo.decode(TOKEN1, { keyDir: keyDirs }), TypeError);
  });
});

describe('options', () => {
  // Every call refuses an option it does not know, the other call's
  // included, whatever its value.
  const encodeForms = [
    ['encode', (o) => drelo.encode(QUERY, o)],
    ['encode with a callback', (o) => drelo.encode(QUERY, o, () => assert.fail('called back'))],
    ['encodeAsync', (o) => drelo.encodeAsync(QUERY, o)],
  ];
  const decodeForms = [
    ['decode', (o) => drelo.decode(TOKEN1, o)],
    ['decode with a callback', (o) => drelo.decode(TOKEN1, o, () => assert.fail('called back'))],
    ['decodeAsync', (o) => drelo.decodeAsync(TOKEN1, o)],
    ['decodeParams', (o) => drelo.decodeParams(new URLSearchParams(TOKEN1), o)],
    ['decodeParams with a callback', (o) => drelo.decodeParams(new URLSearchParams(TOKEN1), o,
      () => assert.fail('called back'))],
    ['decodeParamsAsync', (o) => drelo.decodeParamsAsync(new URLSearchParams(TOKEN1), o)],
  ];
  const unknown = [
    [encodeForms, ['modes', 'requireExpiry', 'requireIntegrity', 'leeway', 'maxLifetime', 'keydir', 'expires']],
    [decodeForms, ['mode', 'expiresIn', 'integrity', 'keyDirs', 'required']],
  ];
  for (const [calls, names] of unknown) {
    for (const [call, fn] of calls) {
      it(`${call}: an unknown option is a TypeError naming it`, async () => {
        for (const name of names) {
          for (const value of [undefined, true, 1]) {
            const options = { keyDir: sampleKeys, [name]: value };
            const refused = (err) => err instanceof TypeError && err.message.startsWith(`unknown option "${name}"`);
            if (call.endsWith('Async')) await assert.rejects(fn(options), refused, name);
            else assert.throws(() => fn(options), refused, name);
          }
        }
      });
    }
  }

  it('only own properties are options: nothing inherited changes a call', (t) => {
    const old = drelo.encode(QUERY, { keyDir: sampleKeys, expiresIn: 60, now: 1700000000 });
    const inherited = Object.create({ leeway: 1e9, modes: [0, 1, 3], now: 1700000000 });
    inherited.keyDir = sampleKeys;
    assert.throws(() => drelo.decode(old, inherited), ExpiredTokenError);
    t.after(() => {
      delete Object.prototype.leeway;
      delete Object.prototype.modes;
    });
    Object.prototype.leeway = 1e9; // eslint-disable-line no-extend-native
    Object.prototype.modes = [0, 1, 3]; // eslint-disable-line no-extend-native
    assert.throws(() => drelo.decode(old, { keyDir: sampleKeys }), ExpiredTokenError);
    assert.throws(() => drelo.decode(drelo.encode(QUERY, { mode: 0 }), {}), InvalidTokenError);
  });
});

describe('queued calls refused by the addon', () => {
  // A key directory holding a NUL byte is refused before the library is
  // called: the promise and the callback still get the error, later.
  const cases = [
    ['encode', (cb) => drelo.encode(QUERY, { keyDir: 'a\0b' }, cb), () => drelo.encodeAsync(QUERY, { keyDir: 'a\0b' })],
    ['decode', (cb) => drelo.decode(TOKEN1, { keyDir: ['a\0b'] }, cb),
      () => drelo.decodeAsync(TOKEN1, { keyDir: ['a\0b'] })],
    ['decodeParams', (cb) => drelo.decodeParams(new URLSearchParams(TOKEN1), { keyRing: 'a\0b' }, cb),
      () => drelo.decodeParamsAsync(new URLSearchParams(TOKEN1), { keyRing: 'a\0b' })],
    ['keyInfo', (cb) => drelo.keyInfo('ABC', 'a\0b', cb), () => drelo.keyInfoAsync('ABC', 'a\0b')],
  ];
  for (const [name, withCallback, withPromise] of cases) {
    it(`${name}: the callback gets a TypeError once, on a later tick; the promise rejects`, async () => {
      let sync = true;
      let calls = 0;
      const err = await new Promise((resolve) => {
        withCallback((e, value) => {
          calls += 1;
          assert.equal(value, undefined);
          assert.ok(!sync, 'called back before the call returned');
          resolve(e);
        });
        sync = false;
      });
      assert.ok(err instanceof TypeError && !(err instanceof DreloError) && / must not contain NUL bytes$/.test(err.message));
      await assert.rejects(withPromise(), TypeError);
      await new Promise(setImmediate);
      assert.equal(calls, 1);
    });
  }

  it('argument types are checked before a call is queued: the promise rejects, the callback form throws', async () => {
    await assert.rejects(drelo.encodeAsync('PID=ABC', { mode: 9 }), RangeError);
    await assert.rejects(drelo.decodeAsync(5), TypeError);
    await assert.rejects(drelo.keyInfoAsync(null), TypeError);
    assert.throws(() => drelo.encode('PID=ABC', { mode: 9 }, () => assert.fail('called')), RangeError);
    assert.throws(() => drelo.decode(5, {}, () => assert.fail('called')), TypeError);
  });
});
