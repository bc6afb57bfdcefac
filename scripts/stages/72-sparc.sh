#!/usr/bin/env bash
# The SPARC-like flavour: drelode with the library linked in statically,
# inspected and run through the tool's tests and the unit tests (natively:
# the flavour differs in linking and in its assertion format).
set -uo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
# shellcheck source=../lib/steps.sh
source scripts/lib/steps.sh
toolchains=$root/cmake/toolchains
common_options=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DDRELO_WERROR=ON -DDRELO_BUILD_BENCH=OFF)

# ---------------------------------------------------------------- SPARC-like
build_sparc() {
  cmake -S . -B build/sparc "${common_options[@]}" -DDRELO_FLAVOUR=sparc >/dev/null &&
    cmake --build build/sparc -j2 --target drelode drelode_tool_tests drelo_unit_tests
}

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

if step "sparc build" build_sparc; then
  step "sparc drelode is self-contained" check_sparc_static
  step "sparc tool tests" timeout 600 build/sparc/tests/tool/drelode_tool_tests --gtest_brief=1
  step "sparc unit tests" timeout 600 build/sparc/tests/drelo_unit_tests --gtest_brief=1
fi

finish_steps "sparc flavour"
