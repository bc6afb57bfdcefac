'use strict';
// keyInfo shows a key record's descriptive fields, never key material.
const assert = require('node:assert/strict');
const { describe, it } = require('node:test');
const { promisify } = require('node:util');

const drelo = require('..');
const { KeyError, codes } = drelo;
const { sampleKeys, keyDir, keyRecord } = require('./fixtures');

describe('keyInfo', () => {
  const samples = [
    ['ABC', { keyId: 'ABC', keySize: 38, id: 'ZEM', version: 2, marketId: 'ABC', creationTime: 1600000000 }],
    ['XYZ', { keyId: 'XYZ', keySize: 38, id: 'ZEM', version: 2, marketId: 'XYZ', creationTime: 1262304000 }],
  ];
  for (const [keyId, expected] of samples) {
    it(`sample key ${keyId}, in all three forms`, async () => {
      assert.deepEqual(drelo.keyInfo(keyId, sampleKeys), expected);
      assert.deepEqual(await drelo.keyInfoAsync(keyId, sampleKeys), expected);
      assert.deepEqual(await promisify(drelo.keyInfo)(keyId, sampleKeys), expected);
    });
  }

  it('a negative creation time and a record that fails the rules are shown with the error', (t) => {
    const dir = keyDir(t, { 'OLD.des': keyRecord({ marketId: 'OLD', time: -86400, version: 7 }) });
    assert.throws(() => drelo.keyInfo('OLD', dir), (err) => {
      assert.ok(err instanceof KeyError);
      assert.equal(err.code, codes.UER_BADKEY);
      assert.deepEqual(err.keyInfo, {
        keyId: 'OLD', keySize: 38, id: 'ZEM', version: 7, marketId: 'OLD', creationTime: -86400,
      });
      return true;
    });
  });

  it('no field holds key bytes', () => {
    const info = drelo.keyInfo('ABC', sampleKeys);
    assert.deepEqual(Object.keys(info).sort(), ['creationTime', 'id', 'keyId', 'keySize', 'marketId', 'version']);
  });

  it('a missing key file is a KeyError without fields', async (t) => {
    const dir = keyDir(t, {});
    await assert.rejects(drelo.keyInfoAsync('ABC', dir), (err) =>
      err instanceof KeyError && err.code === codes.UER_NOFILE && err.keyInfo === undefined);
  });
});
