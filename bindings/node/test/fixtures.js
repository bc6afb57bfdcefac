'use strict';
// Shared fixtures: the sample keys, key records written on the fly, and
// the drelode tool of the library's build tree.
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const repoRoot = path.resolve(__dirname, '..', '..', '..');
const sampleKeys = path.join(repoRoot, 'examples', 'keys');

// A 38-byte key record (big-endian): magic, version, marketId,
// creationTime, K1, K2, iv.  Fields may be overridden to make bad records.
function keyRecord({
  magic = 'ZEM', version = 2, marketId = 'ABC', time = 1700000000,
  key1 = '0123456789abcdef', key2 = 'fedcba9876543210', iv = '0f1e2d3c4b5a6978',
} = {}) {
  const record = Buffer.alloc(38);
  record.write(magic, 0, 4, 'latin1');
  record.writeUInt16BE(version, 4);
  record.write(marketId, 6, 4, 'latin1');
  record.writeInt32BE(time, 10);
  Buffer.from(key1, 'hex').copy(record, 14);
  Buffer.from(key2, 'hex').copy(record, 22);
  Buffer.from(iv, 'hex').copy(record, 30);
  return record;
}

// A fresh key directory holding the given files ({ 'ABC.des': Buffer }),
// removed when the test ends.
function keyDir(t, files) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'drelocrypt-keys-'));
  for (const [name, bytes] of Object.entries(files)) fs.writeFileSync(path.join(dir, name), bytes);
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

function drelodePath() {
  const candidates = [
    process.env.DRELODE,
    process.env.DRELOCRYPT_BUILD_DIR && path.join(process.env.DRELOCRYPT_BUILD_DIR, 'tool', 'drelode'),
  ].filter(Boolean);
  return candidates.find((p) => fs.existsSync(p)) || null;
}

// Runs drelode with the data on standard input; gives its exit status and
// standard output as bytes.
function drelode(args, input) {
  const tool = drelodePath();
  const run = spawnSync(tool, args, { input, timeout: 10000 });
  if (run.error) throw run.error;
  return { status: run.status, stdout: run.stdout };
}

module.exports = { repoRoot, sampleKeys, keyRecord, keyDir, drelodePath, drelode };
