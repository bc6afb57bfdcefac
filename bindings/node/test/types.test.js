'use strict';
// index.d.ts under strict TypeScript (tsc --noEmit over test/types, with
// @types/node and @types/express): the usage file's wrong calls are
// refused, its right ones pass, and every line of the README's Node
// examples type-checks as written.
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { it } = require('node:test');

const { repoRoot } = require('./fixtures');

const packageDir = path.join(__dirname, '..');
let tsc = null;
try {
  tsc = require.resolve('typescript/bin/tsc');
} catch {
  // typescript is a development dependency; without it the check is
  // skipped, unless DRELO_REQUIRE_TYPES asks for it (the Node stage).
}
const skip = tsc || process.env.DRELO_REQUIRE_TYPES ? false : 'typescript not installed';

// The code lines of the ```js blocks of a Markdown text (the require line
// and comment lines left out: readme.ts imports the package).
function codeLines(markdown) {
  return [...markdown.matchAll(/```js\n([\s\S]*?)```/g)]
    .flatMap((m) => m[1].split('\n'))
    .map((line) => line.trim())
    .filter((line) => line && !line.startsWith('//') && !line.includes("require('drelocrypt')"));
}

it('every line of the README\'s Node examples is in test/types/readme.ts', () => {
  const readme = fs.readFileSync(path.join(repoRoot, 'README.md'), 'utf8');
  const node = readme.slice(readme.indexOf('### Node.js'), readme.indexOf('The hand-off demo'));
  const express = /`(const \{ query \} = drelo\.decodeParams\(req\.query, [^`]*)`/.exec(readme);
  assert.ok(express, 'the README has its Express line');
  const lines = [...codeLines(fs.readFileSync(path.join(packageDir, 'README.md'), 'utf8')), ...codeLines(node),
    express[1]];
  assert.ok(lines.length > 10);
  const typed = new Set(fs.readFileSync(path.join(__dirname, 'types', 'readme.ts'), 'utf8').split('\n').map((l) => l.trim()));
  assert.deepEqual(lines.filter((line) => !typed.has(line)), []);
});

it('tsc --noEmit accepts the intended uses and refuses the wrong ones', { skip }, () => {
  assert.ok(tsc, 'typescript is installed (npm ci in bindings/node)');
  const run = spawnSync(process.execPath, [tsc, '--noEmit', '-p', path.join(__dirname, 'types')],
    { encoding: 'utf8', timeout: 120000 });
  assert.equal(run.status, 0, `${run.stdout}${run.stderr}`);
});
