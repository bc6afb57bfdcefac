'use strict';
// Tokens with a lifetime cross between Node, Python and PHP: each opens the
// others' tokens and holds them to their EXP.  Runs where the Python
// package and the PHP extension are built (scripts/stages/80-python-php.sh
// builds them; 82-node points here at them when they exist):
//   DRELO_PYTHON    a Python interpreter that imports drelocrypt
//   DRELO_PHP_EXT   the PHP extension (drelocrypt.so)
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const { describe, it } = require('node:test');

const drelo = require('..');
const { ExpiredTokenError } = drelo;
const { sampleKeys } = require('./fixtures');

const QUERY = 'PID=ABC1234&NAME=Zoë & Co&N=1+1';
const NOW = 1700000000;
const LIFETIME = 600;
const EXP = NOW + LIFETIME;

// Each peer: a program that reads (what, token or query, now) as JSON on
// standard input and prints its answer; "expired" when the token is past EXP.
const peers = {
  Python: process.env.DRELO_PYTHON && [process.env.DRELO_PYTHON, '-c', `
import json, sys, drelocrypt
req = json.load(sys.stdin)
keys = ${JSON.stringify(sampleKeys)}
if req["what"] == "encode":
    print(drelocrypt.encode(req["text"], 1, keys, expires_in=${LIFETIME}, now=req["now"]), end="")
else:
    try:
        print(drelocrypt.decode(req["text"], keys, now=req["now"]).query, end="")
    except drelocrypt.TokenExpired as e:
        print("expired", e.expired_at, end="")
`],
  PHP: process.env.DRELO_PHP_EXT && ['php', '-n', '-d', `extension=${process.env.DRELO_PHP_EXT}`, '-r', `
$req = json_decode(stream_get_contents(STDIN), true);
$keys = ${JSON.stringify(sampleKeys)};
if ($req["what"] === "encode") {
    echo drelo_encode($req["text"], 1, $keys, ${LIFETIME}, $req["now"]);
} else {
    try { echo drelo_decode($req["text"], $keys, null, false, 0, $req["now"])["query"]; }
    catch (Drelo\\ExpiredTokenException $e) { echo "expired ", $e->getExpiredAt(); }
}
`],
};

function ask(peer, what, text, now) {
  const [command, ...rest] = peers[peer];
  const run = spawnSync(command, rest, { input: JSON.stringify({ what, text, now }), encoding: 'utf8', timeout: 30000 });
  assert.equal(run.status, 0, run.stderr);
  return run.stdout;
}

describe('tokens with a lifetime across the bindings', () => {
  for (const peer of Object.keys(peers)) {
    const skip = peers[peer] ? false : `${peer} binding not built (set DRELO_${peer === 'PHP' ? 'PHP_EXT' : 'PYTHON'})`;
    it(`Node and ${peer} make the same token and hold each other's to EXP`, { skip }, () => {
      const fromNode = drelo.encode(QUERY, { keyDir: sampleKeys, expiresIn: LIFETIME, now: NOW });
      const fromPeer = ask(peer, 'encode', QUERY, NOW);
      assert.equal(fromPeer, fromNode);
      assert.equal(ask(peer, 'decode', fromNode, EXP), `${QUERY}&EXP=${EXP}`);
      assert.equal(ask(peer, 'decode', fromNode, EXP + 1), `expired ${EXP}`);
      assert.equal(drelo.decode(fromPeer, { keyDir: sampleKeys, now: EXP }).query, `${QUERY}&EXP=${EXP}`);
      assert.throws(() => drelo.decode(fromPeer, { keyDir: sampleKeys, now: EXP + 1 }),
        (err) => err instanceof ExpiredTokenError && err.expiredAt === EXP);
    });
  }
});
