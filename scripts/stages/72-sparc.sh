#!/usr/bin/env bash
# The SPARC-like flavour: drelode with the library linked in statically,
# inspected and run through the tool's tests and the unit tests (natively:
# the flavour differs in linking and in its assertion format).
#   cmake --workflow --preset sparc
set -uo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
# shellcheck source=../lib/steps.sh
source scripts/lib/steps.sh
scripts/deps.sh --stages "$0" || exit 1

# drelode carries the library: no libdreloCrypt needed at run time.
check_sparc_static() {
  local dynamic
  dynamic=$(readelf -d build/sparc/tool/drelode) || return 1
  if grep -q '(NEEDED).*libdreloCrypt' <<<"$dynamic"; then
    echo "the sparc drelode needs the shared library:"
    grep '(NEEDED)' <<<"$dynamic"
    return 1
  fi
  # It reports the version by itself, from a directory without the library.
  (cd / && "$root/build/sparc/tool/drelode" -V) >/dev/null
}

step "sparc build, tool tests and unit tests" cmake --workflow --preset sparc
[ -x build/sparc/tool/drelode ] && step "sparc drelode is self-contained" check_sparc_static

finish_steps "sparc flavour"
