'use strict';
// The token round trip through the Node binding (strings in, strings out),
// as an application calls it.  Same arguments and output as round_trip.c.
const fs = require('node:fs');
const path = require('node:path');

const drelo = require(process.env.DRELO_BENCH_NODE_PACKAGE ||
  path.join(__dirname, '..', '..', 'bindings', 'node'));

const [mode, keyDir, queryFile, batches, batchMs] = process.argv.slice(2);
const query = fs.readFileSync(queryFile, 'utf8');
const encodeOptions = { mode: Number(mode), keyDir };
// A receiver names the modes it accepts unless it takes mode 1 alone (the
// default).
const decodeOptions = encodeOptions.mode === 1 ? { keyDir } : { keyDir, modes: [encodeOptions.mode] };

function roundTrip() {
  const token = drelo.encode(query, encodeOptions);
  const opened = drelo.decode(token, decodeOptions);
  return opened.mode === encodeOptions.mode && opened.query === query;
}

// CPU time of this thread, the JavaScript thread: Node 20 has no call for
// it, Linux keeps it (nanoseconds on the processor) in schedstat.  The
// figure of a running thread is brought up to date only at the scheduler's
// tick (4 ms here), so the thread first sleeps for a millisecond, which
// brings it up to date.  Reading the file costs tens of microseconds, so a
// batch reads it at its start and end only and is ended by the wall clock.
const pause = new Int32Array(new SharedArrayBuffer(4));
function threadNanoseconds() {
  Atomics.wait(pause, 0, 0, 1);
  return Number(fs.readFileSync('/proc/thread-self/schedstat', 'latin1').split(' ', 1)[0]);
}

// CPU time of the whole process, V8's garbage collector and compiler
// threads included.
function processNanoseconds() {
  const { user, system } = process.cpuUsage();
  return (user + system) * 1000;
}

for (let i = 0; i < 2000; i++) {
  if (!roundTrip()) {
    console.error('round trip failed');
    process.exit(1);
  }
}
const budget = Number(batchMs) * 1e6;
const lines = [];
for (let b = 0; b < Number(batches); b++) {
  let trips = 0;
  const start = threadNanoseconds();
  const processStart = processNanoseconds();
  const wallStart = process.hrtime.bigint();
  while (Number(process.hrtime.bigint() - wallStart) < budget) {
    for (let i = 0; i < 256; i++) roundTrip();
    trips += 256;
  }
  const now = threadNanoseconds();
  const processNow = processNanoseconds();
  lines.push(`${((now - start) / trips).toFixed(1)} ${((processNow - processStart) / trips).toFixed(1)}`);
}
console.log(lines.join('\n'));
