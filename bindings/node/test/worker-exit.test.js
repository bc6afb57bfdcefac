'use strict';
// Worker threads that end with queued calls, and the completion of a call
// in an environment that is closing.  Each case runs in a fresh process,
// since a failure ends the whole process.
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const path = require('node:path');
const { describe, it } = require('node:test');

const { sampleKeys } = require('./fixtures');

const packageDir = path.join(__dirname, '..');
const nativePath = path.join(packageDir, 'lib', 'native');

// Runs the script in a fresh process; gives its output lines.
function run(script) {
  const child = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8', timeout: 60000 });
  assert.equal(child.signal, null, `ended by ${child.signal}\n${child.stderr}`);
  assert.equal(child.status, 0, `exit ${child.status}\n${child.stderr}`);
  return child.stdout.trim();
}

// The main thread's part: starts the worker, ends it as `how` says once it
// reports, then checks that its own calls still work and prints what the
// addon's test seam saw.
function mainScript(worker, how) {
  return `
    const { Worker } = require('node:worker_threads');
    const drelo = require(${JSON.stringify(packageDir)});
    const { testHooks } = require(${JSON.stringify(nativePath)});
    const worker = new Worker(${JSON.stringify(worker)}, { eval: true });
    worker.on('message', () => {
      ${how === 'terminate' ? 'setTimeout(() => worker.terminate(), 200);' : ''}
    });
    worker.on('exit', async (code) => {
      const token = await drelo.encodeAsync('PID=ABC1234&N=12', { mode: 0 });
      const held = testHooks.heldCompletions();
      console.log('worker exit ' + code + ', main thread: ' + drelo.decode(token, { modes: [0] }).query +
        ', held completions delivered ' + held.delivered + ', called back ' + held.calledBack);
    });
  `;
}

const exitCodes = { terminate: 1, exit: 3, end: 0 };

// The worker queues 100 encodes of a 1 MB query string (more than the
// thread pool finishes in 200 ms), says so, and ends as `how` says.  Node
// finishes the thread pool's work before the worker's cleanup starts, so
// these completions arrive while its environment still runs: they reach
// callbacks that no longer run.
describe('a worker ending with calls queued on the thread pool', () => {
  for (const how of ['terminate', 'exit']) {
    it(`${how}: the main thread carries on and exits 0`, () => {
      const worker = `
        const drelo = require(${JSON.stringify(packageDir)});
        const { parentPort } = require('node:worker_threads');
        const query = 'PID=ABC1234&T=' + 'x'.repeat(1 << 20);
        for (let i = 0; i < 100; i++)
          drelo.encodeAsync(query, { mode: 1, keyDir: ${JSON.stringify(sampleKeys)} }).catch(() => {});
        parentPort.postMessage('queued');
        ${how === 'exit' ? 'setTimeout(() => process.exit(3), 200);' : ''}
      `;
      for (let i = 0; i < 3; i++) {
        assert.equal(run(mainScript(worker, how)),
          `worker exit ${exitCodes[how]}, main thread: PID=ABC1234&N=12, held completions delivered 0, called back 0`);
      }
    });
  }
});

// The addon's test seam holds one call's completion back until the
// worker's environment runs its cleanup hooks: the completion then arrives
// in a closing environment, where it must release the call without calling
// back into JavaScript (which cannot run there) or touching the
// environment's handles.
describe('a completion arriving in a closing environment', () => {
  for (const how of ['terminate', 'exit', 'end']) {
    it(`${how}: the completion is delivered, calls nothing back, and the process carries on`, () => {
      const worker = `
        const drelo = require(${JSON.stringify(packageDir)});
        const { testHooks } = require(${JSON.stringify(nativePath)});
        const { parentPort } = require('node:worker_threads');
        testHooks.holdNextCompletion();
        drelo.encode('PID=ABC1234&N=1', { mode: 1, keyDir: ${JSON.stringify(sampleKeys)} }, () => {
          require('node:fs').writeSync(1, 'called back in a closing environment\\n');
        });
        // The key directory holds a NUL byte: refused by the addon, yet
        // answered through the queue too.
        testHooks.holdNextCompletion();
        drelo.decode('PID=A', { keyDir: 'a\\0' }, () => {});
        parentPort.postMessage('queued');
        ${how === 'exit' ? 'setTimeout(() => process.exit(3), 200);' : ''}
        ${how === 'terminate' ? 'setInterval(() => {}, 1000);' : ''}
      `;
      assert.equal(run(mainScript(worker, how)),
        `worker exit ${exitCodes[how]}, main thread: PID=ABC1234&N=12, held completions delivered 2, called back 0`);
    });
  }
});
