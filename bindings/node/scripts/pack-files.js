'use strict';
// "npm pack" helpers: the package carries the helper it shares with the
// other language bindings (bindings/common/library_runpath.sh, as
// common/) and the licence, copied in before the tarball is made and
// removed after it.
//
//   node scripts/pack-files.js add|remove
const fs = require('node:fs');
const path = require('node:path');

const packageDir = path.join(__dirname, '..');
const copies = [
  [path.join(packageDir, '..', 'common', 'library_runpath.sh'), path.join(packageDir, 'common', 'library_runpath.sh')],
  [path.join(packageDir, '..', '..', 'LICENSE'), path.join(packageDir, 'LICENSE')],
];

fs.rmSync(path.join(packageDir, 'common'), { recursive: true, force: true });
for (const [from, to] of copies) {
  fs.rmSync(to, { force: true });
  if (process.argv[2] === 'add') fs.cpSync(from, to, { recursive: true });
}
