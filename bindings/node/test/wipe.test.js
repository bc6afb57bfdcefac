'use strict';
// The copies the addon and the library make of a query string (the UTF-8
// conversion of a string argument, a queued call's own copy, the buffer a
// decoded query string is written to) are wiped before their storage goes
// back: after the calls, the process's heap holds no byte of the query
// string.
//
// A child process makes the calls and waits; this process reads the
// child's heap ([heap] of /proc/PID/maps, through /proc/PID/mem) and looks
// for the query string's marker.  JavaScript strings live in V8's own
// pages, never in that heap, and the child never holds the marker in a
// Buffer.  malloc is told to keep one arena (the thread pool's allocations
// come from the same heap), to give no memory back and to take no pages
// of their own for blocks below 32 MB, so that freed storage stays where
// the scan sees it.  Query strings are 100 KB: past the addon's 8 KB
// buffers on the stack (stacks are left out: the compiler leaves fragments
// there that no code can wipe), and long enough that the small
// allocations the process makes after the call do not cover all of a
// freed copy.
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { after, describe, it } = require('node:test');

const drelo = require('..');
const { sampleKeys } = require('./fixtures');

const packageDir = path.join(__dirname, '..');
const canScan = process.platform === 'linux' && fs.existsSync('/proc/self/mem');

// 24 letters from the seed's bytes: the marker of one run.
function markerOf(seed) {
  return Array.from(seed, (b) => String.fromCharCode(0x61 + (b % 26))).join('');
}

function queryOf(marker) {
  return `PID=ABC1234&NOTE=${`${marker} `.repeat(4000)}end`;
}

// The child's part: argv holds the call and the seed (hex, so that the
// child makes the marker itself: the hex text is not the marker) or the
// file holding a token (which shows no byte of the query string).
const child = `
const drelo = require(${JSON.stringify(packageDir)});
const [call, arg] = process.argv.slice(1);
const token = () => require('node:fs').readFileSync(arg, 'latin1');
const keyDir = ${JSON.stringify(sampleKeys)};
const letters = (hex) => Array.from(Buffer.from(hex, 'hex'), (b) => String.fromCharCode(0x61 + (b % 26))).join('');
const query = () => 'PID=ABC1234&NOTE=' + (letters(arg) + ' ').repeat(4000) + 'end';
const calls = {
  encode1: () => drelo.encode(query(), { keyDir }),
  encode0: () => drelo.encode(query(), { mode: 0 }),
  encodeTagged: () => drelo.encode(query(), { keyDir, expiresIn: 600 }),
  decode: () => drelo.decode(token(), { keyDir }),
  decodeParams: () => drelo.decodeParams(new URLSearchParams(token()), { keyDir }),
  decodeRefused: () => { try { drelo.decode(token(), { keyDir, requireIntegrity: true }); } catch {} },
  encodeAsync: () => drelo.encodeAsync(query(), { keyDir }),
  decodeAsync: () => drelo.decodeAsync(token(), { keyDir }),
  decodeParamsAsync: () => drelo.decodeParamsAsync(new URLSearchParams(token()), { keyDir }),
};
// The streams are set up before the call: that takes memory.
process.stdout.write('');
process.stdin.pause();
Promise.resolve(calls[call]()).then((result) => {
  globalThis.kept = result; // the result stays alive, as an application's would
  process.stdout.write('ready\\n');
  process.stdin.resume();
  process.stdin.on('end', () => process.exit(0));
});
`;

// Runs the child script for a call; once it is ready, gives the addresses
// of the marker in its heap (empty when none).
async function markerInHeap(script, call, arg, marker) {
  const proc = spawn(process.execPath, ['-e', script, call, arg], {
    env: {
      ...process.env,
      GLIBC_TUNABLES: 'glibc.malloc.arena_max=1:glibc.malloc.trim_threshold=4294967295:glibc.malloc.mmap_threshold=33554432',
    },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  try {
    await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`${call}: the child did not get ready`)), 30000);
      proc.stdout.once('data', () => {
        clearTimeout(timer);
        resolve();
      });
      proc.once('exit', (code) => reject(new Error(`${call}: the child ended (${code})`)));
    });
    const maps = fs.readFileSync(`/proc/${proc.pid}/maps`, 'utf8').split('\n').filter((l) => l.endsWith('[heap]'));
    assert.ok(maps.length > 0, 'the child has a heap');
    const needle = Buffer.from(marker);
    const found = [];
    const mem = fs.openSync(`/proc/${proc.pid}/mem`, 'r');
    try {
      for (const line of maps) {
        const [start, end] = line.split(' ')[0].split('-').map((h) => parseInt(h, 16));
        const bytes = Buffer.alloc(end - start);
        fs.readSync(mem, bytes, 0, bytes.length, start);
        for (let at = bytes.indexOf(needle); at >= 0; at = bytes.indexOf(needle, at + 1)) found.push(start + at);
      }
    } finally {
      fs.closeSync(mem);
    }
    return found;
  } finally {
    proc.stdin.end();
    proc.kill();
  }
}

describe('no copy of a query string is left in the heap', { skip: canScan ? false : 'needs /proc/PID/mem' }, () => {
  const seed = crypto.randomBytes(24);
  const marker = markerOf(seed);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'drelocrypt-wipe-'));
  after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const token = path.join(dir, 'token');
  fs.writeFileSync(token, drelo.encode(queryOf(marker), { keyDir: sampleKeys }));
  const calls = [
    ['encode1', seed.toString('hex')],
    ['encode0', seed.toString('hex')],
    ['encodeTagged', seed.toString('hex')],
    ['decode', token],
    ['decodeParams', token],
    ['decodeRefused', token],
    ['encodeAsync', seed.toString('hex')],
    ['decodeAsync', token],
    ['decodeParamsAsync', token],
  ];

  it('the scan finds a query string the child keeps in its heap', async () => {
    // The check of the check: a Buffer's bytes live in the heap.
    const keeps = child.replace('globalThis.kept = result;', 'globalThis.kept = Buffer.from(query());');
    assert.notEqual(keeps, child);
    assert.ok((await markerInHeap(keeps, 'encode1', seed.toString('hex'), marker)).length > 0);
  });

  for (const [call, arg] of calls) {
    it(`${call}: the heap holds no byte sequence of the query string`, async () => {
      assert.deepEqual(await markerInHeap(child, call, arg, marker), []);
    });
  }
});
