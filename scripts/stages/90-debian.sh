#!/usr/bin/env bash
# Debian packages: builds them with their tests, checks them with lintian,
# installs them, uses them and purges them, and compares the packaged
# library's ABI with the committed baseline.
# packages: dpkg-dev debhelper devscripts lintian abigail-tools
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/deps.sh dpkg-dev debhelper devscripts lintian abigail-tools
# The package build skips building and running the CTest suite (nocheck):
# the gcc stage runs it on the same sources with the same compiler, and the
# install test below runs the packaged programs themselves.  Set
# DEB_BUILD_OPTIONS to build with the tests.
export DEB_BUILD_OPTIONS=${DEB_BUILD_OPTIONS-nocheck}

out=build/deb
passed=0
failed=0
step() {
  local name=$1
  shift
  echo "--- $name"
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "--- $name FAILED"
  fi
}

# The packaged library with its detached debug information.
abi_check() {
  local tree
  tree=$(mktemp -d)
  # shellcheck disable=SC2064
  trap "rm -rf '$tree'" RETURN
  local deb
  for deb in "$out"/libdrelocrypt1_*.deb "$out"/libdrelocrypt1-dbgsym_*.*deb; do
    dpkg-deb -x "$deb" "$tree"
  done
  scripts/abi-check.sh "$tree/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/libdreloCrypt.so.1" \
    "$tree/usr/lib/debug"
}

if scripts/package-deb.sh "$out"; then
  passed=$((passed + 1))
  step "install test" scripts/deb-install-test.sh "$out"
  step "ABI" abi_check
else
  failed=$((failed + 1))
fi
echo "debian: $passed passed, $failed failed"
[ $failed -eq 0 ]
