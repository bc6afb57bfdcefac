'use strict';
// "npm pack" helpers: the package carries the helpers shared by the
// language bindings (bindings/common, as common/) and the licence, copied
// in before the tarball is made and removed after it.
//
//   node scripts/pack-files.js add|remove
const fs = require('node:fs');
const path = require('node:path');

const packageDir = path.join(__dirname, '..');
const copies = [
  [path.join(packageDir, '..', 'common'), path.join(packageDir, 'common')],
  [path.join(packageDir, '..', '..', 'LICENSE'), path.join(packageDir, 'LICENSE')],
];

for (const [from, to] of copies) {
  fs.rmSync(to, { recursive: true, force: true });
  if (process.argv[2] === 'add') fs.cpSync(from, to, { recursive: true });
}
