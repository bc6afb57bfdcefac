'use strict';
// Tells node-gyp where libdrelotoken is (and libdreloCrypt beside it, for
// the seed library's version text): compiler and linker flags for
// binding.gyp, one kind per call.
//
//   node scripts/library.js include|libs|ldflags
//
// DRELOCRYPT_BUILD_DIR names a CMake build tree of the library (its headers
// come from the source tree recorded in that build's CMakeCache.txt), and
// the addon gets a run path to it; without it the installed library is
// found through pkg-config ("dreloToken" and "dreloCrypt"), and the addon
// gets a run path
// only when the dynamic linker does not find the library by itself
// (common/library_runpath.sh decides): built against the system's library,
// it has none.
//
// The helpers shared by the language bindings (library_runpath.sh) are
// bindings/common in the repository; "npm pack" copies them into the
// package as common/.
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const packageDir = path.join(__dirname, '..');

// Whether this is bindings/node of a checkout rather than an unpacked package.
function inRepository() {
  return fs.existsSync(path.join(packageDir, '..', '..', 'include', 'dreloCrypt.h')) &&
    fs.existsSync(path.join(packageDir, '..', 'common'));
}

function commonDir() {
  return inRepository() ? path.join(packageDir, '..', 'common') : path.join(packageDir, 'common');
}

function fromBuildTree(buildDir) {
  const build = path.resolve(buildDir);
  const cache = fs.readFileSync(path.join(build, 'CMakeCache.txt'), 'utf8');
  const source = /^CMAKE_HOME_DIRECTORY:INTERNAL=(.*)$/m.exec(cache);
  if (!source) throw new Error(`${build}/CMakeCache.txt names no source directory`);
  const libDir = path.join(build, 'lib');
  if (!fs.existsSync(path.join(libDir, 'libdrelotoken.so')))
    throw new Error(`${libDir} holds no libdrelotoken.so (build the drelotoken target)`);
  return { includeDirs: [path.join(source[1].trim(), 'include')], libDir, runPath: [libDir] };
}

function fromPkgConfig() {
  const run = (...args) => execFileSync('pkg-config', [...args, 'dreloToken', 'dreloCrypt'],
    { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] }).trim();
  const includeDirs = run('--cflags-only-I').split(/\s+/).filter(Boolean).map((f) => path.resolve(f.slice(2)));
  // Both libraries are installed into one directory.
  const libDir = path.resolve(run('--variable=libdir').split(/\s+/)[0]);
  const runPath = execFileSync('sh', [path.join(commonDir(), 'library_runpath.sh'), libDir],
    { encoding: 'utf8' }).split('\n').filter(Boolean);
  return { includeDirs, libDir, runPath };
}

function library() {
  const buildDir = process.env.DRELOCRYPT_BUILD_DIR;
  return buildDir ? fromBuildTree(buildDir) : fromPkgConfig();
}

// The one line that says the library is missing and how to get it.
function missingLibraryMessage(err) {
  const cause = (err.stderr ? String(err.stderr) : err.message).trim().split('\n')[0];
  return 'drelocrypt: the dreloCrypt library was not found: install it (the project\'s Debian ' +
    'packages libdrelotoken-dev and libdrelocrypt-dev, which scripts/package-deb.sh of its ' +
    'repository makes), or set PKG_CONFIG_PATH to ' +
    '<prefix>/lib/pkgconfig of an installed tree, or DRELOCRYPT_BUILD_DIR to a CMake build tree of it ' +
    `(${cause})`;
}

function flags(kind) {
  const lib = library();
  switch (kind) {
    case 'include':
      return lib.includeDirs;
    case 'libs':
      return [`-L${lib.libDir}`, '-ldrelotoken', '-ldreloCrypt'];
    case 'ldflags':
      return lib.runPath.map((dir) => `-Wl,-rpath,${dir}`);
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
    console.error(missingLibraryMessage(err));
    process.exit(1);
  }
  if (out.some((f) => /\s/.test(f))) {
    console.error('dreloCrypt: library paths must not contain white space');
    process.exit(1);
  }
  console.log(out.join(' '));
}

module.exports = { library, missingLibraryMessage, inRepository, packageDir };
