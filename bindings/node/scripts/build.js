'use strict';
// Builds the addon with the node-gyp that npm bundles.  When the running
// Node has its headers installed beside it (<prefix>/include/node, as the
// distribution packages and the official archives have them), node-gyp is
// pointed there, so the build never downloads headers.
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { library, missingLibraryMessage, inRepository, packageDir } = require('./library');

function nodeGypScript() {
  // npm names its own node-gyp to the scripts it runs.
  if (process.env.npm_config_node_gyp) return process.env.npm_config_node_gyp;
  const prefix = path.dirname(path.dirname(process.execPath));
  const candidates = [
    path.join(prefix, 'lib', 'node_modules', 'npm', 'node_modules', 'node-gyp', 'bin', 'node-gyp.js'),
    path.join(path.dirname(process.execPath), 'node_modules', 'npm', 'node_modules', 'node-gyp', 'bin', 'node-gyp.js'),
  ];
  const found = candidates.find((p) => fs.existsSync(p));
  if (!found) throw new Error('node-gyp not found: run this through npm (npm run install)');
  return found;
}

function localHeaders() {
  const prefix = path.dirname(path.dirname(process.execPath));
  const ok = fs.existsSync(path.join(prefix, 'include', 'node', 'node_api.h')) &&
             fs.existsSync(path.join(prefix, 'include', 'node', 'common.gypi'));
  return ok ? prefix : null;
}

// "npm install <checkout>/bindings/node" from another project links the
// checkout into that project and would build (and on failure delete the
// addon) inside the checkout: refuse, and name the way that works.
const installedFrom = process.env.INIT_CWD;
if (installedFrom && inRepository() && path.relative(packageDir, installedFrom).startsWith('..')) {
  console.error('drelocrypt: not building inside the repository for another project: make the ' +
    'package with "npm pack" in bindings/node and install the tarball (npm install ./drelocrypt-<version>.tgz)');
  process.exit(1);
}

// Before node-gyp says anything: a missing library is the first line of
// the failure, with what to do about it.
try {
  library();
} catch (err) {
  console.error(missingLibraryMessage(err));
  process.exit(1);
}

const args = [nodeGypScript(), 'rebuild'];
const nodedir = process.env.npm_config_nodedir || localHeaders();
if (nodedir) args.push(`--nodedir=${nodedir}`);
if (process.argv.includes('--debug')) args.push('--debug');

const result = spawnSync(process.execPath, args, {
  cwd: path.join(__dirname, '..'),
  stdio: 'inherit',
});
process.exit(result.status === null ? 1 : result.status);
