'use strict';
// Tokens made by the library's command-line tool open in Node, and the
// reverse: two independent callers of the same library agree byte for byte.
const assert = require('node:assert/strict');
const { describe, it } = require('node:test');

const drelo = require('..');
const { sampleKeys, drelodePath, drelode } = require('./fixtures');

const skip = drelodePath() ? false : 'drelode not found (set DRELOCRYPT_BUILD_DIR or DRELODE)';

const queries = [
  Buffer.from('PID=ABC1234&N=12'),
  Buffer.from('PID=ABC1234&NAME=Zoë & Co&NOTE=a+b/c%d=e'),
  Buffer.from('PID=XYZ0001&ADDR=line 1\nline 2\r\n&AMOUNT=12.50'),
  Buffer.concat([Buffer.from('PID=ABC9&RAW='), Buffer.from([0x80, 0xfe, 0x20, 0x2b])]),
  Buffer.from(`PID=ABC1234&LONG=${'x/y+z '.repeat(1000)}end`),
];

describe('cross-check with drelode', { skip }, () => {
  for (const mode of [0, 1, 3]) {
    it(`mode ${mode}: the same tokens, and each side opens the other's`, () => {
      for (const query of queries) {
        const label = `${query.subarray(0, 30).toString('latin1')}...`;
        const fromTool = drelode(['-c', String(mode), '-p', sampleKeys], query);
        assert.equal(fromTool.status, 0, label);
        const fromNode = drelo.encode(query, { mode, keyDir: sampleKeys });
        assert.deepEqual(fromNode, fromTool.stdout, label);

        const { query: back, mode: backMode } = drelo.decode(fromTool.stdout, { keyDir: sampleKeys, modes: [mode] });
        assert.deepEqual({ query: back, mode: backMode }, { query, mode });
        const opened = drelode(['-d', '-p', sampleKeys], fromNode);
        assert.equal(opened.status, 0, label);
        assert.deepEqual(opened.stdout, query, label);
      }
    });
  }

  it('drelode opens a tagged token and shows MAC as a parameter', () => {
    for (const mode of [0, 1]) {
      const token = drelo.encode(queries[1], { mode, keyDir: sampleKeys, integrity: true });
      const opened = drelode(['-d', '-p', sampleKeys], token);
      assert.equal(opened.status, 0);
      const text = opened.stdout.toString('latin1');
      assert.match(text, /&MAC=[0-9a-f]{32}$/);
      assert.equal(text.slice(0, text.lastIndexOf('&MAC=')), queries[1].toString('latin1'));
    }
  });

  it('both refuse a damaged token with the same result code', () => {
    const token = drelo.encode(queries[1], { mode: 1, keyDir: sampleKeys });
    const damaged = Buffer.from(token);
    damaged[damaged.length - 5] ^= 0x01;
    const tool = drelode(['-d', '-p', sampleKeys], damaged);
    assert.throws(() => drelo.decode(damaged, { keyDir: sampleKeys }), (err) => {
      assert.equal(tool.status, 100 - err.code, 'drelode exits with 100 + the code\'s magnitude');
      return err instanceof drelo.InvalidTokenError;
    });
  });
});
