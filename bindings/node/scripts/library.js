'use strict';
// Tells node-gyp where the dreloCrypt library is: compiler and linker flags
// for binding.gyp, one kind per call.
//
//   node scripts/library.js include|libs|ldflags
//
// DRELOCRYPT_BUILD_DIR names a CMake build tree of the library (its headers
// come from the source tree recorded in that build's CMakeCache.txt);
// without it the installed library is found through pkg-config
// ("dreloCrypt").  The addon gets a run path to the library's directory, so
// it loads the libdreloCrypt.so.1 it was built against.
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

function fromBuildTree(buildDir) {
  const build = path.resolve(buildDir);
  const cache = fs.readFileSync(path.join(build, 'CMakeCache.txt'), 'utf8');
  const source = /^CMAKE_HOME_DIRECTORY:INTERNAL=(.*)$/m.exec(cache);
  if (!source) throw new Error(`${build}/CMakeCache.txt names no source directory`);
  return { includeDirs: [path.join(source[1].trim(), 'include')], libDir: path.join(build, 'lib') };
}

function fromPkgConfig() {
  const run = (...args) => execFileSync('pkg-config', [...args, 'dreloCrypt'],
    { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] }).trim();
  const includeDirs = run('--cflags-only-I').split(/\s+/).filter(Boolean).map((f) => f.slice(2));
  return { includeDirs: includeDirs.map((d) => path.resolve(d)), libDir: path.resolve(run('--variable=libdir')) };
}

function library() {
  const buildDir = process.env.DRELOCRYPT_BUILD_DIR;
  return buildDir ? fromBuildTree(buildDir) : fromPkgConfig();
}

function flags(kind) {
  const lib = library();
  switch (kind) {
    case 'include':
      return lib.includeDirs;
    case 'libs':
      return [`-L${lib.libDir}`, '-ldreloCrypt'];
    case 'ldflags':
      return [`-Wl,-rpath,${lib.libDir}`];
    default:
      throw new Error(`unknown flag kind: ${kind}`);
  }
}

if (require.main === module) {
  // gyp splits the output on white space; a path holding a blank would
  // break the flags, so refuse it plainly.
  let out;
  try {
    out = flags(process.argv[2]);
  } catch (err) {
    console.error(`dreloCrypt library not found (${err.message.split('\n')[0]}): set DRELOCRYPT_BUILD_DIR ` +
      'to a CMake build tree of the library, or install it so that "pkg-config dreloCrypt" finds it');
    process.exit(1);
  }
  if (out.some((f) => /\s/.test(f))) {
    console.error('dreloCrypt: library paths must not contain white space');
    process.exit(1);
  }
  console.log(out.join(' '));
}

module.exports = { library };
