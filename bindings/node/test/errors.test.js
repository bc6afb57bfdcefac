'use strict';
// Every failure reaches the caller as the right exception: library codes
// as DreloError and its two kinds, bad arguments as Node's own errors.
const assert = require('node:assert/strict');
const { describe, it } = require('node:test');

const drelo = require('..');
const { DreloError, InvalidTokenError, KeyError, codes } = drelo;
const { sampleKeys, keyDir, keyRecord } = require('./fixtures');

const TOKEN1 = 'PID=ABC1234&CRYPTO=1&DATA=XSBZ%2FZrys9RB6OSifyrHUNXLoAxWXHF5AwMD';

// Replaces the Base64 character at index i of a token's DATA text.
function withDataChar(token, i, c) {
  const at = token.indexOf('DATA=') + 5 + i;
  return token.slice(0, at) + c + token.slice(at + 1);
}

function assertDreloError(fn, type, code) {
  let caught;
  try {
    fn();
  } catch (err) {
    caught = err;
  }
  assert.ok(caught instanceof type, `expected ${type.name}, got ${caught}`);
  assert.ok(caught instanceof DreloError);
  const name = Object.keys(codes).find((k) => codes[k] === code);
  assert.equal(caught.code, code, `expected ${name}, got ${caught.name}`);
  assert.equal(caught.name, name);
  return caught;
}

describe('invalid tokens', () => {
  const cases = [
    ['Base64 letter changed: padding fails', withDataChar(TOKEN1, 39, 'E'), codes.UER_BADPAD],
    ['first block changed: checksum fails', withDataChar(TOKEN1, 0, 'Y'), codes.UER_CRC],
    ['header PID changed', TOKEN1.replace('ABC1234', 'ABC1235'), codes.UER_BADURL],
    ['no DATA', 'PID=ABC1234&CRYPTO=1', codes.UER_BADURL],
    ['no PID', 'CRYPTO=0&DATA=AAAA', codes.UER_BADURL],
    ['CRYPTO out of range', 'PID=ABC1234&CRYPTO=7&DATA=AAAA', codes.UER_BADURL],
    ['"/" of the Base64 text arriving as a blank', TOKEN1.replace('%2F', '+'), null],
    ['escape arriving in lower case (%2f)', TOKEN1.replace('%2F', '%2f'), null],
    ['empty token', '', codes.UER_BADURL],
    // Crypto mode 2 comes from outside like any other bad token (the
    // library answers UER_BADPARM for it).
    ['crypto mode 2', 'PID=ABC1234&CRYPTO=2&DATA=UElEPUFCQzEyMzQmTj0xMj%2F1UjQB', codes.UER_BADPARM],
  ];
  for (const [name, token, code] of cases) {
    it(name, () => {
      let caught;
      assert.throws(() => drelo.decode(token, { keyDir: sampleKeys }), (err) => (caught = err) instanceof InvalidTokenError);
      if (code !== null) assert.equal(caught.code, code, `got ${caught.name}`);
      else assert.ok([codes.UER_BADPAD, codes.UER_CRC, codes.UER_BADURL].includes(caught.code));
    });
  }

  it('the three checks cannot be told apart by message or text', () => {
    const errs = cases.map(([, token]) => {
      try {
        drelo.decode(token, { keyDir: sampleKeys });
      } catch (err) {
        return err;
      }
      return null;
    });
    assert.equal(new Set(errs.map((e) => e.code)).size, 4);
    for (const view of [(e) => e.message, (e) => String(e), (e) => e.stack.split('\n')[0]])
      assert.equal(new Set(errs.map(view)).size, 1);
    assert.equal(String(errs[0]), 'InvalidTokenError: invalid token');
  });

  it('an unescaped "/" of the Base64 text still opens', () => {
    // What a server that unescapes %2F before the token is read leaves.
    assert.deepEqual(drelo.decode(TOKEN1.replace('%2F', '/'), { keyDir: sampleKeys }),
      { query: 'PID=ABC1234&N=12', mode: 1 });
  });

  it('the promise and callback forms give the same exception', async () => {
    const bad = withDataChar(TOKEN1, 0, 'Y');
    await assert.rejects(drelo.decodeAsync(bad, { keyDir: sampleKeys }),
      (err) => err instanceof InvalidTokenError && err.code === codes.UER_CRC);
    await new Promise((resolve) => drelo.decode(bad, { keyDir: sampleKeys }, (err, result) => {
      assert.ok(err instanceof InvalidTokenError);
      assert.equal(result, undefined);
      resolve();
    }));
  });
});

describe('key problems', () => {
  const records = [
    ['no key file', {}, codes.UER_NOFILE],
    ['file longer than a key record', { 'ABC.des': Buffer.concat([keyRecord(), Buffer.from([0])]) }, codes.UER_NOKEY],
    ['file shorter than a key record', { 'ABC.des': keyRecord().subarray(0, 37) }, codes.UER_BADKEY],
    ['wrong magic', { 'ABC.des': keyRecord({ magic: 'ZEN' }) }, codes.UER_BADKEY],
    ['wrong version', { 'ABC.des': keyRecord({ version: 3 }) }, codes.UER_BADKEY],
    ['record for another identifier', { 'ABC.des': keyRecord({ marketId: 'ABD' }) }, codes.UER_BADKEY],
  ];
  for (const [name, files, code] of records) {
    it(`${name}: encode, decode and keyInfo throw KeyError`, (t) => {
      const dir = keyDir(t, files);
      assertDreloError(() => drelo.encode('PID=ABC1234&N=12', { keyDir: dir }), KeyError, code);
      assertDreloError(() => drelo.decode(TOKEN1, { keyDir: dir }), KeyError, code);
      if (code !== codes.UER_BADKEY || name !== 'record for another identifier')
        assertDreloError(() => drelo.keyInfo('ABC', dir), KeyError, code);
    });
  }

  it('a missing key directory is a KeyError', () => {
    assertDreloError(() => drelo.encode('PID=ABC1234', { keyDir: '/nonexistent/keys' }), KeyError, codes.UER_NOFILE);
  });
});

describe('arguments the library refuses', () => {
  // Each message names the one cause.
  const cases = [
    ['encode without PID', () => drelo.encode('N=12', { mode: 0 }), codes.UER_BADURL, 'query string without PID'],
    ['encode with CRYPTO=9 in the query', () => drelo.encode('PID=ABC&CRYPTO=9', { mode: 0 }), codes.UER_BADURL,
      'query string with a CRYPTO value other than 0 to 3'],
    ['encode in mode 2', () => drelo.encode('PID=ABC', { mode: 2, keyDir: sampleKeys }), codes.UER_BADPARM,
      'crypto mode 2 is reserved'],
    ['encode with CRYPTO=2 in the query', () => drelo.encode('PID=ABC&CRYPTO=2', { keyDir: sampleKeys }),
      codes.UER_BADPARM, 'crypto mode 2 is reserved'],
    ['encode in mode 1 without a key directory', () => drelo.encode('PID=ABC'), codes.UER_BADPARM,
      'a key directory is needed'],
    ['decode of a mode 1 token without a key directory', () => drelo.decode(TOKEN1), codes.UER_BADPARM,
      'this token needs a key: give a key directory'],
    ['keyInfo without a key directory', () => drelo.keyInfo('ABC'), codes.UER_BADPARM, 'a key directory is needed'],
  ];
  for (const [name, fn, code, message] of cases) {
    it(`${name}: DreloError, neither invalid token nor key problem`, () => {
      const err = assertDreloError(fn, DreloError, code);
      assert.ok(!(err instanceof InvalidTokenError) && !(err instanceof KeyError));
      assert.equal(err.message, message);
    });
  }
});

describe('bad arguments', () => {
  const cases = [
    ['query of a wrong type', () => drelo.encode(42, { mode: 0 }), TypeError],
    ['query with a NUL byte', () => drelo.encode('PID=ABC\0&N=1', { mode: 0 }), TypeError],
    ['token with a NUL byte', () => drelo.decode(Buffer.from('PID=A\0'), { keyDir: sampleKeys }), TypeError],
    ['token array of numbers', () => drelo.decode([1, 2], { keyDir: sampleKeys }), TypeError],
    ['Uint16Array token', () => drelo.decode(new Uint16Array(4), { keyDir: sampleKeys }), TypeError],
    ['mode as a string', () => drelo.encode('PID=ABC', { mode: '0' }), TypeError],
    ['mode 4', () => drelo.encode('PID=ABC', { mode: 4 }), RangeError],
    ['mode -1', () => drelo.encode('PID=ABC', { mode: -1 }), RangeError],
    ['mode 0.5', () => drelo.encode('PID=ABC', { mode: 0.5 }), RangeError],
    ['keyDir a number', () => drelo.encode('PID=ABC', { keyDir: 1 }), TypeError],
    ['keyDir with NUL', () => drelo.encode('PID=ABC', { keyDir: 'a\0b' }), TypeError],
    ['keyDir an empty array', () => drelo.decode(TOKEN1, { keyDir: [] }), RangeError],
    ['keyDir array holding null', () => drelo.decode(TOKEN1, { keyDir: [sampleKeys, null] }), TypeError],
    // A hole is no directory: it must not reach the library as a null one
    // (the registry on Windows).
    ['keyDir array with a hole', () => drelo.decode(TOKEN1, { keyDir: [, sampleKeys] }), TypeError],
    ['keyDir array with a NUL', () => drelo.decode(TOKEN1, { keyDir: [sampleKeys, 'a\0'] }), TypeError],
    ['keyDir array for encode', () => drelo.encode('PID=ABC', { keyDir: [sampleKeys] }), TypeError],
    ['modes a number', () => drelo.decode(TOKEN1, { keyDir: sampleKeys, modes: 1 }), TypeError],
    ['modes a string', () => drelo.decode(TOKEN1, { keyDir: sampleKeys, modes: '1' }), TypeError],
    ['modes empty', () => drelo.decode(TOKEN1, { keyDir: sampleKeys, modes: [] }), RangeError],
    ['modes holding 5', () => drelo.decode(TOKEN1, { keyDir: sampleKeys, modes: [1, 5] }), RangeError],
    ['options a string', () => drelo.decode(TOKEN1, 'keys'), TypeError],
    ['callback not a function', () => drelo.encode('PID=ABC', { mode: 0 }, 'cb'), TypeError],
    ['keyId a number', () => drelo.keyInfo(7, sampleKeys), TypeError],
    ['expiresIn a string', () => drelo.encode('PID=ABC', { keyDir: sampleKeys, expiresIn: '60' }), TypeError],
    ['expiresIn negative', () => drelo.encode('PID=ABC', { keyDir: sampleKeys, expiresIn: -1 }), RangeError],
    ['expiresIn a fraction', () => drelo.encode('PID=ABC', { keyDir: sampleKeys, expiresIn: 0.5 }), RangeError],
    ['now without expiresIn', () => drelo.encode('PID=ABC', { keyDir: sampleKeys, now: 5 }), TypeError],
    ['leeway negative', () => drelo.decode(TOKEN1, { keyDir: sampleKeys, leeway: -1 }), RangeError],
    ['now a string', () => drelo.decode(TOKEN1, { keyDir: sampleKeys, now: '5' }), TypeError],
    ['requireExpiry a number', () => drelo.decode(TOKEN1, { keyDir: sampleKeys, requireExpiry: 1 }), TypeError],
    ['params a string', () => drelo.decodeParams('PID=ABC1234', { keyDir: sampleKeys }), TypeError],
    ['params value a number', () => drelo.decodeParams({ PID: 'ABC1234', N: 1 }, { keyDir: sampleKeys }), TypeError],
  ];
  for (const [name, fn, type] of cases) {
    it(name, () => {
      assert.throws(fn, (err) => err instanceof type && !(err instanceof DreloError));
    });
  }

  // A misspelt option would otherwise be ignored without a word: the
  // message names it.
  const misspelt = [
    ['encode', () => drelo.encode('PID=ABC', { mode: 0, keydir: sampleKeys }), 'keydir'],
    ['encode', () => drelo.encode('PID=ABC', { mode: 0, expires: 60 }), 'expires'],
    ['decode', () => drelo.decode(TOKEN1, { keyDir: sampleKeys, mode: 1 }), 'mode'],
    ['decode', () => drelo.decode(TOKEN1, { keyDirs: [sampleKeys] }), 'keyDirs'],
    ['decodeParams', () => drelo.decodeParams({ PID: 'ABC' }, { keyDir: sampleKeys, required: true }), 'required'],
  ];
  for (const [call, fn, option] of misspelt) {
    it(`${call}: unknown option "${option}"`, () => {
      assert.throws(fn, (err) => err instanceof TypeError && err.message.includes(`"${option}"`));
    });
  }

  it('a mode 1 only option with another mode is an argument error', () => {
    const cases = [
      [() => drelo.encode('PID=ABC1234', { mode: 0, expiresIn: 60 }), 'only crypto mode 1 tokens carry a lifetime'],
      [() => drelo.encode('PID=ABC1234', { mode: 3, expiresIn: 60 }), 'only crypto mode 1 tokens carry a lifetime'],
      [() => drelo.encode('PID=ABC1234&CRYPTO=0', { keyDir: sampleKeys, expiresIn: 60 }),
        'only crypto mode 1 tokens carry a lifetime'],
      [() => drelo.encode('PID=ABC1234&EXP=5', { keyDir: sampleKeys, expiresIn: 60 }), 'query string already holds EXP'],
    ];
    for (const [fn, message] of cases)
      assert.throws(fn, (err) => err instanceof TypeError && err.message === message);
  });

  it('the promise forms reject and the callback forms throw at once', async () => {
    await assert.rejects(drelo.encodeAsync('PID=ABC', { mode: 9 }), RangeError);
    await assert.rejects(drelo.decodeAsync(5), TypeError);
    await assert.rejects(drelo.keyInfoAsync(null), TypeError);
    assert.throws(() => drelo.encode('PID=ABC', { mode: 9 }, () => assert.fail('called')), RangeError);
    assert.throws(() => drelo.decode(5, {}, () => assert.fail('called')), TypeError);
  });
});

// A text holding a NUL byte is refused by the addon before a call is
// queued: the promise and the callback still get the error, never wait.
describe('queued calls refused before they are queued', () => {
  const cases = [
    ['query with a NUL byte', (cb) => drelo.encode('PID=ABC\0&N=1', { mode: 0 }, cb),
      () => drelo.encodeAsync('PID=ABC\0&N=1', { mode: 0 }), 'query must not contain NUL bytes'],
    ['string token with a NUL byte', (cb) => drelo.decode('PID=A\0', { keyDir: sampleKeys }, cb),
      () => drelo.decodeAsync('PID=A\0', { keyDir: sampleKeys }), 'token must not contain NUL bytes'],
    ['Buffer token with a NUL byte', (cb) => drelo.decode(Buffer.from('PID=A\0'), cb),
      () => drelo.decodeAsync(Buffer.from('PID=A\0')), 'token must not contain NUL bytes'],
    ['keyDir with a NUL byte', (cb) => drelo.encode('PID=ABC', { keyDir: 'a\0b' }, cb),
      () => drelo.decodeAsync(TOKEN1, { keyDir: 'a\0b' }), 'keyDir must not contain NUL bytes'],
  ];
  for (const [name, withCallback, withPromise, message] of cases) {
    it(`${name}: the callback gets a TypeError, on a later tick`, async () => {
      let sync = true;
      const err = await new Promise((resolve) => {
        withCallback((e, value) => {
          assert.equal(value, undefined);
          assert.ok(!sync, 'called back before the call returned');
          resolve(e);
        });
        sync = false;
      });
      assert.ok(err instanceof TypeError && !(err instanceof DreloError));
      assert.equal(err.message, message);
    });
    it(`${name}: the promise rejects with a TypeError`, async () => {
      await assert.rejects(withPromise(), (e) => e instanceof TypeError && e.message === message);
    });
  }
});
