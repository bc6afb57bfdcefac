#!/usr/bin/env bash
# Checks the packages of one build with lintian.
#
#   scripts/deb-lintian.sh [OUT_DIR]      (default OUT_DIR: build/deb)
#
# Runs lintian on every package the build's .changes file names, writes its
# report to OUT_DIR/lintian.txt and shows it.  Info tags are shown; exit
# status 1 on any error or warning.
set -euo pipefail
out=$(cd "${1:-build/deb}" && pwd)
status=0
lintian --display-info --fail-on error,warning "$out"/*.changes >"$out/lintian.txt" 2>&1 || status=$?
grep -v '^running with root privileges is not recommended!$' "$out/lintian.txt" || true
if [ $status -ne 0 ]; then
  echo "lintian reports errors or warnings"
  exit 1
fi
echo "lintian: no errors, no warnings on $(grep -c '\.deb$' <(sed -n '/^Files:/,$p' "$out"/*.changes)) packages"
