'use strict';
// A worker thread that ends (terminate() from outside, process.exit()
// inside) with queued calls still running on the thread pool: their
// completions arrive while the worker's environment shuts down and must do
// nothing, so the process carries on.  Each case runs in a fresh process,
// since a failure ends the whole process.
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const path = require('node:path');
const { describe, it } = require('node:test');

const { sampleKeys } = require('./fixtures');

const packageDir = path.join(__dirname, '..');

// The worker queues 100 encodes of a 1 MB query string (more than the
// thread pool finishes in 200 ms), says so, and ends as `how` says.
function script(how) {
  const worker = `
    const drelo = require(${JSON.stringify(packageDir)});
    const { parentPort } = require('node:worker_threads');
    const query = 'PID=ABC1234&T=' + 'x'.repeat(1 << 20);
    for (let i = 0; i < 100; i++)
      drelo.encodeAsync(query, { mode: 1, keyDir: ${JSON.stringify(sampleKeys)} }).catch(() => {});
    parentPort.postMessage('queued');
    ${how === 'exit' ? 'setTimeout(() => process.exit(3), 200);' : ''}
  `;
  return `
    const { Worker } = require('node:worker_threads');
    const drelo = require(${JSON.stringify(packageDir)});
    const worker = new Worker(${JSON.stringify(worker)}, { eval: true });
    worker.on('message', () => {
      ${how === 'terminate' ? 'setTimeout(() => worker.terminate(), 200);' : ''}
    });
    worker.on('exit', async (code) => {
      // The main thread's own calls still work afterwards.
      const token = await drelo.encodeAsync('PID=ABC1234&N=12', { mode: 0 });
      console.log('worker exit ' + code + ', main thread: ' + drelo.decode(token).query);
    });
  `;
}

describe('a worker ending with calls in flight', () => {
  for (const [how, workerCode] of [['terminate', 1], ['exit', 3]]) {
    it(`${how}: the main thread carries on and exits 0`, () => {
      for (let run = 0; run < 3; run++) {
        const child = spawnSync(process.execPath, ['-e', script(how)], { encoding: 'utf8', timeout: 60000 });
        assert.equal(child.signal, null, `run ${run}: ended by ${child.signal}\n${child.stderr}`);
        assert.equal(child.status, 0, `run ${run}: exit ${child.status}\n${child.stderr}`);
        assert.equal(child.stdout.trim(), `worker exit ${workerCode}, main thread: PID=ABC1234&N=12`);
      }
    });
  }
});
