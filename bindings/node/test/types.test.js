'use strict';
// index.d.ts compiles under strict TypeScript and describes the API as it
// behaves: the usage file's wrong calls are refused, its right ones pass.
const assert = require('node:assert/strict');
const path = require('node:path');
const { it } = require('node:test');

let ts = null;
try {
  ts = require('typescript');
} catch {
  // typescript is a development dependency; without it the check is skipped.
}

it('the declarations accept the intended uses and refuse the wrong ones', { skip: ts ? false : 'typescript not installed' }, () => {
  const file = path.join(__dirname, 'types', 'usage.ts');
  const program = ts.createProgram([file], {
    strict: true, noEmit: true, types: ['node'], target: ts.ScriptTarget.ES2022,
    module: ts.ModuleKind.CommonJS, moduleResolution: ts.ModuleResolutionKind.Node10,
    noUnusedLocals: true,
  });
  const diagnostics = ts.getPreEmitDiagnostics(program).map((d) => {
    const where = d.file ? `${path.basename(d.file.fileName)}:${d.file.getLineAndCharacterOfPosition(d.start).line + 1}` : '';
    return `${where} ${ts.flattenDiagnosticMessageText(d.messageText, '\n')}`;
  });
  assert.deepEqual(diagnostics, []);
});
