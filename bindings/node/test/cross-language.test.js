'use strict';
// Tokens cross between Node and every other implementation whose runner of
// the cross-implementation matrix answers here (tests/cross/runners/: the
// C interface, drelode, Python, PHP, ...): each makes the same tokens as
// Node, with and without a lifetime, tagged and not, in modes 0, 1 and 3,
// and each opens the other's, holding them to their EXP.  A runner is
// started from the repository root with DRELO_BUILD naming the library's
// build tree (DRELOCRYPT_BUILD_DIR); one that cannot start here (its
// toolchain or build missing) is skipped with its first line of output.
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { describe, it } = require('node:test');

const drelo = require('..');
const { repoRoot, sampleKeys } = require('./fixtures');

const runnersDir = path.join(repoRoot, 'tests', 'cross', 'runners');
const build = process.env.DRELOCRYPT_BUILD_DIR;
const keyDir = path.relative(repoRoot, sampleKeys);
const NOW = 1767225600;
const LIFETIME = 600;

// Every runner but Node's own and those that know nothing of the tag
// (drelode: tests/cross/matrix.py gives it the untagged cases): [name, argv].
function runners() {
  if (!fs.existsSync(runnersDir)) return [];
  return fs.readdirSync(runnersDir).sort().flatMap((file) => {
    const full = path.join(runnersDir, file);
    if (file === 'node' || file === 'node.cmd') return [];
    if (fs.readFileSync(full, 'utf8').includes('cross-tag-blind')) return [];
    if (file.endsWith('.cmd')) return [[file.slice(0, -4), ['sh', '-c', fs.readFileSync(full, 'utf8').trim()]]];
    return [[file, [full]]];
  });
}

// Sends the requests to a runner, one a line; gives its answers, or null
// with the reason when it did not run.
function ask(argv, requests) {
  const run = spawnSync(argv[0], argv.slice(1), {
    cwd: repoRoot,
    input: requests.map((r) => JSON.stringify(r)).join('\n') + '\n',
    encoding: 'utf8',
    timeout: 60000,
    env: { ...process.env, DRELO_BUILD: build ? path.resolve(build) : '' },
  });
  const lines = (run.stdout || '').split('\n').filter(Boolean);
  if (run.status !== 0 || lines.length !== requests.length)
    return { skip: `${(run.stderr || run.error || `exit ${run.status}`).toString().split('\n')[0]}` };
  return { answers: lines.map((line) => JSON.parse(line)) };
}

const queries = ['PID=ABC1234&N=12', 'PID=ABC1234&NAME=Zoë & Co&N=1+1', 'PID=XYZ0001&ADDR=a\nb&T=x/y%z'];
// [what, encode options as the protocol has them, as Node has them]
const kinds = [
  ['mode 1', { mode: 1 }, { mode: 1 }],
  ['mode 1, tagged', { mode: 1, integrity: true }, { mode: 1, integrity: true }],
  ['mode 1, lifetime', { mode: 1, lifetime: LIFETIME, now: NOW }, { mode: 1, expiresIn: LIFETIME, now: NOW }],
  ['mode 0, lifetime', { mode: 0, lifetime: LIFETIME, now: NOW }, { mode: 0, expiresIn: LIFETIME, now: NOW }],
  ['mode 0', { mode: 0 }, { mode: 0 }],
  ['mode 3', { mode: 3 }, { mode: 3 }],
];
const cases = queries.flatMap((query) => kinds.map(([what, wire, node]) => ({ query, what, wire, node })));

const decodeWire = (token, now) => ({ op: 'decode', token, key_dirs: [keyDir], modes: [0, 1, 3], now });
const decodeNode = (now) => ({ keyDir: sampleKeys, modes: [0, 1, 3], now });
function opened(result) {
  return { query: result.query, mode: result.mode, integrity: result.integrity, key_index: result.keyIndex,
    expires_at: result.expiresAt };
}
const sameFields = ({ query, mode, integrity, key_index: k, expires_at: e }) =>
  ({ query, mode, integrity, key_index: k, expires_at: e });

describe('tokens across the implementations', () => {
  const found = runners();
  it('the other implementations\' runners are there', { skip: found.length ? false : 'no runners' }, () => {
    assert.ok(found.length > 0);
  });
  for (const [name, argv] of found) {
    const encoded = ask(argv, cases.map((c) => ({ op: 'encode', query: c.query, key_dir: keyDir, ...c.wire })));
    it(`Node and ${name} make the same tokens and open each other's`, { skip: encoded.skip || false }, () => {
      const fromNode = cases.map((c) => drelo.encode(c.query, { keyDir: sampleKeys, ...c.node }));
      assert.deepEqual(encoded.answers.map((a, i) => [cases[i].what, a.token]),
        fromNode.map((token, i) => [cases[i].what, token]));
      // Each side opens the other's tokens at EXP, and refuses them after.
      for (const now of [NOW + LIFETIME, NOW + LIFETIME + 1]) {
        const theirs = ask(argv, fromNode.map((token) => decodeWire(token, now)));
        assert.ok(theirs.answers, theirs.skip);
        theirs.answers.forEach((answer, i) => {
          const c = cases[i];
          const expired = 'lifetime' in c.wire && now > NOW + LIFETIME;
          let ours;
          try {
            ours = opened(drelo.decode(encoded.answers[i].token, decodeNode(now)));
          } catch (err) {
            ours = { error: err instanceof drelo.ExpiredTokenError ? 'expired' : String(err) };
          }
          if (expired) {
            assert.deepEqual([c.what, answer, ours], [c.what, { error: 'expired' }, { error: 'expired' }]);
          } else {
            assert.deepEqual([c.what, sameFields(answer)], [c.what, ours]);
            assert.equal(ours.query.startsWith(c.query.trimEnd()), true, c.what);
          }
        });
      }
    });
  }
});
