'use strict';
// The asynchronous forms run on the thread pool at the same time, never
// change the caller's data, and give what the synchronous forms give.
const assert = require('node:assert/strict');
const { describe, it } = require('node:test');

const drelo = require('..');
const { sampleKeys, keyDir, keyRecord } = require('./fixtures');

describe('asynchronous calls', () => {
  it('many encodes and decodes at once agree with the synchronous results', async (t) => {
    const previous = keyDir(t, { 'ABC.des': keyRecord() });
    const dirs = [previous, sampleKeys];
    const jobs = [];
    for (let i = 0; i < 400; i++) {
      const query = `PID=ABC${1000 + i}&I=${i}&T=${'é+/ '.repeat(i % 40)}x`;
      const mode = [0, 1, 3][i % 3];
      jobs.push((async () => {
        const token = await drelo.encodeAsync(query, { mode, keyDir: sampleKeys });
        assert.equal(token, drelo.encode(query, { mode, keyDir: sampleKeys }));
        // Rotation on the worker thread: the first directory's key is wrong.
        const opened = await drelo.decodeAsync(token, { keyDir: dirs, modes: [0, 1, 3] });
        assert.deepEqual(opened, drelo.decode(token, { keyDir: dirs, modes: [0, 1, 3] }));
        // A token that needs no key opens with the first directory.
        assert.deepEqual([opened.query, opened.mode, opened.keyIndex], [query, mode, mode === 1 ? 1 : 0]);
      })());
    }
    await Promise.all(jobs);
  });

  it('the callback form calls back once, later, with the result', async () => {
    let sync = true;
    const result = await new Promise((resolve, reject) => {
      let calls = 0;
      drelo.encode('PID=ABC1234&N=12', { mode: 0 }, (err, token) => {
        calls += 1;
        if (sync || calls !== 1) reject(new Error('called back too early or twice'));
        else if (err) reject(err);
        else resolve(token);
      });
      sync = false;
    });
    assert.equal(result, 'PID=ABC1234&CRYPTO=0&DATA=UElEPUFCQzEyMzQmTj0xMj%2F1UjQB');
  });

  it('the caller\'s buffers are not modified, though the library works in place', async () => {
    // The library removes CRYPTO from a query string and unescapes a token
    // where they lie; the binding hands it copies.
    const query = Buffer.from('PID=ABC1234&CRYPTO=0&N=12');
    const queryBefore = Buffer.from(query);
    const token = drelo.encode(query, { keyDir: sampleKeys });
    const tokenBefore = Buffer.from(token);
    assert.ok(token.includes('%'), 'the token holds escapes the library would undo in place');
    drelo.decode(token, { keyDir: sampleKeys, modes: [0] });
    assert.deepEqual(token, tokenBefore);
    const pending = drelo.decodeAsync(token, { keyDir: sampleKeys, modes: [0] });
    token.fill(0x41); // changing the input after the call must not reach the worker
    assert.deepEqual((await pending).query, Buffer.from('PID=ABC1234&N=12'));
    assert.deepEqual(query, queryBefore);
    const again = drelo.encode(queryBefore, { keyDir: sampleKeys });
    assert.deepEqual(again, tokenBefore);
  });
});
