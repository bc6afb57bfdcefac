'use strict';
// Loads the compiled addon (a release build first, then a debug build).
const path = require('node:path');

const candidates = ['Release', 'Debug'].map((kind) =>
  path.join(__dirname, '..', 'build', kind, 'drelocrypt.node'));

function load() {
  for (const file of candidates) {
    try {
      return require(file);
    } catch (err) {
      if (err.code !== 'MODULE_NOT_FOUND') throw err;
    }
  }
  throw new Error('drelocrypt: the addon is not built (run "npm install" in bindings/node)');
}

module.exports = load();
