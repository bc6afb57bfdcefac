'use strict';
// The README's Node examples run as written, from the repository root.
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { it } = require('node:test');

const { repoRoot } = require('./fixtures');

// Its two blocks (the installed package's example, then the lifetime one)
// run as one program, with the package taken from the checkout.
it('the README example runs from the repository root', () => {
  const readme = fs.readFileSync(path.join(repoRoot, 'README.md'), 'utf8');
  const section = readme.slice(readme.indexOf('### Node.js'));
  const blocks = [...section.matchAll(/```js\n([\s\S]*?)```/g)].slice(0, 2).map((m) => m[1]);
  const example = blocks.join('').replace("require('drelocrypt')", "require('./bindings/node')");
  const check = `${example}
    const assert = require('node:assert/strict');
    assert.deepEqual([query, mode, integrity], ['PID=ABC1234&N=12', 1, 'verified']);
    assert.equal(drelo.decode(token, { keyDir: 'examples/keys' }).query, 'PID=ABC1234&N=12');
    assert.match(opened.query, /^PID=ABC1234&N=12&EXP=\\d+$/);
    assert.equal(opened.query, \`PID=ABC1234&N=12&EXP=\${opened.expiresAt}\`);
    assert.equal(opened.integrity, 'verified');`;
  const run = spawnSync(process.execPath, ['-e', check], { cwd: repoRoot, encoding: 'utf8', timeout: 30000 });
  assert.equal(run.status, 0, run.stderr);
  assert.equal(run.stdout, '1.1 PID=ABC1234&N=12 1 verified\n');
});

// The package's README names every function, class, option and result
// field: the options are the ones a call lists when it refuses an unknown
// one.
it('the npm README documents every export, option and result field', () => {
  const drelo = require('..');
  const readme = fs.readFileSync(path.join(__dirname, '..', 'README.md'), 'utf8');
  const optionsOf = (fn) => {
    try {
      fn({ notAnOption: true });
    } catch (err) {
      return /\(options are (.*)\)$/.exec(err.message)[1].split(', ');
    }
    assert.fail('an unknown option was taken');
  };
  const names = [
    ...Object.keys(drelo),
    ...optionsOf((o) => drelo.encode('PID=ABC', o)),
    ...optionsOf((o) => drelo.decode('PID=ABC', o)),
    ...Object.keys(drelo.decode(drelo.encode('PID=ABC', { mode: 0 }), { modes: [0] })),
    'expiredAt', 'reason',
  ];
  assert.ok(names.length > 30);
  assert.deepEqual(names.filter((name) => !readme.includes(`\`${name}`) && !readme.includes(`${name}\``)), []);
});
