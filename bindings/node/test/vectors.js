'use strict';
// The shared conformance vectors (tests/vectors/tokens.json of the
// repository, read as its README.md says) in the binding's own terms:
// each case's input as the arguments of a call, its expected outcome as
// the result or the exception class.
const fs = require('node:fs');
const path = require('node:path');

const drelo = require('..');
const { repoRoot } = require('./fixtures');

const vectorsDir = path.join(repoRoot, 'tests', 'vectors');
const vectors = JSON.parse(fs.readFileSync(path.join(vectorsDir, 'tokens.json'), 'utf8'));
if (vectors.format !== 1) throw new Error(`tests/vectors/tokens.json: format ${vectors.format} is not known here`);

const keyPath = (dir) => path.join(vectorsDir, dir);

// Options of encode from an encode case's input (absent fields stay out).
function encodeOptions(input) {
  const options = {};
  if (input.mode !== undefined) options.mode = input.mode;
  if (input.key_dir !== undefined) options.keyDir = keyPath(input.key_dir);
  if (input.key_ring !== undefined) options.keyRing = keyPath(input.key_ring);
  if (input.lifetime !== undefined) options.expiresIn = input.lifetime;
  if (input.now !== undefined) options.now = input.now;
  if (input.integrity !== undefined) options.integrity = input.integrity;
  return options;
}

// Options of decode and decodeParams from a decode or params case's input.
function decodeOptions(input) {
  const options = {};
  if (input.key_dirs !== undefined) options.keyDir = input.key_dirs.map(keyPath);
  if (input.key_ring !== undefined) options.keyRing = keyPath(input.key_ring);
  if (input.modes !== undefined) options.modes = input.modes;
  if (input.require_expiry !== undefined) options.requireExpiry = input.require_expiry;
  if (input.require_integrity !== undefined) options.requireIntegrity = input.require_integrity;
  if (input.leeway !== undefined) options.leeway = input.leeway;
  if (input.max_lifetime !== undefined) options.maxLifetime = input.max_lifetime;
  if (input.now !== undefined) options.now = input.now;
  return options;
}

// A decode result as the binding gives it.
function decoded(expect) {
  return {
    query: expect.query,
    mode: expect.mode,
    integrity: expect.integrity,
    keyIndex: expect.key_index,
    keyStage: expect.key_stage,
    expiresAt: expect.expires_at,
  };
}

// Whether err is what the case's expected error says: the class of its
// kind (an argument error is Node's own TypeError or RangeError, never a
// DreloError), and the library's reason.
function isExpectedError(err, error) {
  const classes = {
    'invalid token': (e) => e instanceof drelo.InvalidTokenError && !(e instanceof drelo.ExpiredTokenError),
    expired: (e) => e instanceof drelo.ExpiredTokenError && e.expiredAt === error.expired_at,
    key: (e) => e instanceof drelo.KeyError,
    argument: (e) => (e instanceof TypeError || e instanceof RangeError) && !(e instanceof drelo.DreloError),
  };
  const ofClass = classes[error.kind];
  if (!ofClass) throw new Error(`unknown error kind ${error.kind}`);
  return ofClass(err) && err.reason === error.reason;
}

// The case of a section by its name.
function vectorCase(section, name) {
  const found = vectors[section].find((c) => c.name === name);
  if (!found) throw new Error(`no ${section} case "${name}" in tests/vectors/tokens.json`);
  return found;
}

module.exports = { vectors, vectorsDir, vectorCase, encodeOptions, decodeOptions, decoded, isExpectedError };
