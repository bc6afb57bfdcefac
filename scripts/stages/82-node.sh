#!/usr/bin/env bash
# The Node.js binding and the partner hand-off demo:
#  - builds the library (the bindings preset in build/bindings, shared with
#    the Python and PHP stage) and the addon against it with the
#    node-gyp that npm bundles, using the headers installed beside node
#    (nothing is downloaded: node-gyp's own header cache must stay empty);
#  - runs the binding's tests with node --test: among them tokens crossing
#    through the other implementations' runners of the cross-implementation
#    matrix that answer with this build tree (tests/cross/runners; those
#    whose builds are missing are skipped), and the type test (tsc --noEmit
#    with @types/express, both from the lock file);
#  - runs the hand-off demo in Debian's Chromium (screenshots and the
#    escaping report in build/handoff-browser/).
# npm packages come from the lock files into node_modules/ inside the clone;
# npm's cache lives under build/ too, so nothing is left outside the clone.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD

# node and npm come with the machine; Debian's are the fallback.
# packages: make python3 chromium
extra=()
command -v node >/dev/null && command -v npm >/dev/null || extra+=(nodejs npm)
scripts/deps.sh --stages "$0" -- "${extra[@]}"
echo "node $(node --version), npm $(npm --version), $(/usr/bin/chromium --version 2>/dev/null || echo 'chromium ?')"

build=$root/build/bindings
cmake --workflow --preset bindings

export DRELOCRYPT_BUILD_DIR=$build
export npm_config_cache=$root/build/npm-cache
export npm_config_devdir=$root/build/node-gyp-devdir
export npm_config_audit=false npm_config_fund=false npm_config_update_notifier=false
export npm_config_jobs=2 JOBS=2

scratch=$(mktemp -d)
trap 'rm -rf "$scratch" "$root/build/handoff-browser/profile"' EXIT

echo "--- library built ($SECONDS s so far); building the addon (npm ci)"
(cd bindings/node && npm ci --no-progress) >"$scratch/addon-build.log" 2>&1 || {
  cat "$scratch/addon-build.log"
  echo "addon build FAILED"
  exit 1
}
grep -E "node_root_dir|^gyp info ok" "$scratch/addon-build.log" || true
if [ -n "$(ls -A "$npm_config_devdir" 2>/dev/null)" ] || grep -q 'gyp http' "$scratch/addon-build.log"; then
  echo "node-gyp downloaded headers; it must use the ones installed with node"
  exit 1
fi
readelf -d bindings/node/build/Release/drelocrypt.node | grep -E 'NEEDED.*(dreloCrypt|drelotoken)|RUNPATH'

status=0
echo "--- binding tests ($SECONDS s so far)"
echo "types checked with $(cd bindings/node && node node_modules/typescript/bin/tsc --version) (test/types.test.js)"
(cd bindings/node && DRELO_REQUIRE_TYPES=1 timeout 300 node --test test/*.test.js) || status=1

echo "--- hand-off in Chromium ($SECONDS s so far)"
(cd examples/handoff && npm ci --no-progress >"$scratch/handoff-install.log" 2>&1) || {
  cat "$scratch/handoff-install.log"
  exit 1
}
# (test/express.test.js, through the Express example, runs in the frameworks stage)
(cd examples/handoff && timeout 300 node --test test/browser.test.js test/partner.test.js) || status=1
echo "screenshots and escaping report: build/handoff-browser/ (stage took $SECONDS s)"
exit $status
