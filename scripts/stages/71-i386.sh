#!/usr/bin/env bash
# The Linux i386 shared object and drelode (-m32): built, their export list
# and dependencies inspected (no 32-bit code runs on the build machines),
# and the public header checked as an i386 caller's compiler sees it.
# Installs the multilib tools itself when they are missing.
#   cmake --workflow --preset i386
# packages: g++-multilib lib32z1-dev
set -uo pipefail
cd "$(dirname "$0")/../.."
# shellcheck source=../lib/steps.sh
source scripts/lib/steps.sh
scripts/deps.sh --stages "$0" || exit 1

# The shared object is i386 and defines exactly the symbols that
# lib/exports.map makes global, needs no libz.so, and drelode needs it.
check_i386() {
  local lib=build/i386/lib/libdreloCrypt.so status=0
  local header
  header=$(readelf -h "$lib") || return 1
  if ! grep -q 'Class:.*ELF32' <<<"$header" || ! grep -q 'Machine:.*80386' <<<"$header"; then
    echo "$lib is not an i386 ELF32 object"
    status=1
  fi
  # Exports, soname and the linked-in zlib: the same check as the native
  # build's, against the one export list.
  tests/shared/check_exports.sh "$lib" libdreloCrypt.so.1 lib/exports.map || status=1
  if ! readelf -d build/i386/tool/drelode | grep -q '(NEEDED).*\[libdreloCrypt\.so'; then
    echo "the i386 drelode does not use the shared library"
    status=1
  fi
  if ! readelf -h build/i386/tool/drelode | grep -q 'Machine:.*80386'; then
    echo "the i386 drelode is not an i386 program"
    status=1
  fi
  return $status
}

if step "i386 build" cmake --workflow --preset i386; then
  step "i386 exports and dependencies" check_i386
fi

# zemKeyInfo holds a time_t: the i386 library uses 32 bits.  A plain -m32
# caller compiles; one built for a 64-bit time_t (_TIME_BITS=64) is stopped
# by the header with a message that says why.
header_time_size_i386() {
  local out
  printf '%s\n' '#include "dreloCrypt.h"' \
    '_Static_assert(sizeof(((zemKeyInfo *)0)->creationTime) == 4, "creationTime");' |
    gcc -m32 -std=c11 -fsyntax-only -x c -I include - || return 1
  printf '#include "dreloCrypt.h"\n' | g++ -m32 -std=c++11 -fsyntax-only -x c++ -I include - || return 1
  for compiler in "gcc -std=c11 -x c" "g++ -std=c++20 -x c++"; do
    # shellcheck disable=SC2086
    if out=$(printf '#include "dreloCrypt.h"\n' |
        $compiler -m32 -D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64 -fsyntax-only -I include - 2>&1); then
      echo "$compiler: the header accepted _TIME_BITS=64 on i386"
      return 1
    fi
    grep -q '32-bit time_t' <<<"$out" || { echo "$out"; return 1; }
    echo "$compiler: refused as expected: $(grep -m1 -o 'error: .*' <<<"$out")"
  done
}
step "i386 header and time_t size" header_time_size_i386

finish_steps "i386 build"
