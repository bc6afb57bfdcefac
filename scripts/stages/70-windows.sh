#!/usr/bin/env bash
# The Windows DLLs, built with mingw-w64 and checked:
#  - 64-bit: the unit and registry tests run under wine64 through CTest
#    (the test preset runs a failed test once more: wine now and then fails
#    to start a program, with no output), and the DLL is inspected (exports,
#    imports, version resource);
#  - 32-bit (i686): built and inspected (no 32-bit code runs on the build
#    machines);
#  - the public header as a Windows caller's compiler sees it.
#   cmake --workflow --preset win64   (GoogleTest built from /usr/src/googletest)
#   cmake --workflow --preset win32
# Runs every check it can, then exits non-zero if any failed.
# packages: g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix libz-mingw-w64-dev
# packages: wine64 wine googletest python3
set -uo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
# shellcheck source=../lib/steps.sh
source scripts/lib/steps.sh
scripts/deps.sh --stages "$0" || exit 1

# ---------------------------------------------------------------- Windows 64-bit
win64() {
  # The wine prefix is created (about 10 s) before CTest lists the tests
  # of each program through it.  The prefix's wineserver outlives the tests
  # by a minute; stop it at once either way.
  local prefix=$root/build/win64/wineprefix status=0
  cmake/toolchains/wine-run.sh "$prefix" wineboot || return 1
  cmake --workflow --preset win64 || status=$?
  WINEPREFIX=$prefix /usr/lib/wine/wineserver64 -k 2>/dev/null || true
  return $status
}

# The public header's zemKeyInfo as a caller's compiler sees it: time_t is
# 64 bits on Win64 (creationTime at offset 32, record of 40 bytes) and
# msvcrt's 32 bits on Win32 (offset 32, 36 bytes).
check_keyinfo_layout() {
  local compiler=$1 time_size=$2 record_size=$3
  printf '%s\n' '#include <stddef.h>' '#include "dreloCrypt.h"' \
    "_Static_assert(sizeof(time_t) == $time_size, \"time_t\");" \
    "_Static_assert(sizeof(((zemKeyInfo *)0)->creationTime) == $time_size, \"creationTime\");" \
    '_Static_assert(offsetof(zemKeyInfo, creationTime) == 32, "creationTime offset");' \
    "_Static_assert(sizeof(zemKeyInfo) == $record_size, \"zemKeyInfo size\");" |
    "$compiler" -std=c11 -fsyntax-only -x c -I include -
}

# The DLL checker must catch a DLL that breaks its rules: extra exports,
# missing functions, no version resource.
checker_refuses_bad_dll() {
  local dir
  dir=$(mktemp -d)
  printf '%s\n' 'extern "C" __declspec(dllexport) int zemDecodeUrl() { return 0; }' \
    'extern "C" __declspec(dllexport) int desBlock() { return 0; }' >"$dir/bad.cpp"
  x86_64-w64-mingw32-g++-posix -shared -static -o "$dir/bad.dll" "$dir/bad.cpp" || {
    rm -rf "$dir"
    return 1
  }
  local status=0
  if python3 tests/platform/check_pe.py --machine x86_64 "$dir/bad.dll" >/dev/null; then
    echo "check_pe.py accepted a DLL with the wrong exports"
    status=1
  fi
  rm -rf "$dir"
  return $status
}

if step "win64 build and tests under wine64" win64; then
  step "win64 DLL exports, imports, version resource" \
    python3 tests/platform/check_pe.py --machine x86_64 \
      --objdump x86_64-w64-mingw32-objdump build/win64/lib/dreloCrypt.dll
  step "win64 drelotoken.dll exports, imports, version resource" \
    python3 tests/platform/check_pe.py --machine x86_64 --name drelotoken \
      --objdump x86_64-w64-mingw32-objdump build/win64/lib/drelotoken.dll
fi
step "win64 zemKeyInfo layout" check_keyinfo_layout x86_64-w64-mingw32-gcc-posix 8 40
step "DLL checker refuses a bad DLL" checker_refuses_bad_dll

# ---------------------------------------------------------------- Windows 32-bit
if step "win32 build" cmake --workflow --preset win32; then
  step "win32 DLL exports, imports, version resource" \
    python3 tests/platform/check_pe.py --machine i386 \
      --objdump i686-w64-mingw32-objdump build/win32/lib/dreloCrypt.dll
  step "win32 drelotoken.dll exports, imports, version resource" \
    python3 tests/platform/check_pe.py --machine i386 --name drelotoken \
      --objdump i686-w64-mingw32-objdump build/win32/lib/drelotoken.dll
fi
step "win32 zemKeyInfo layout" check_keyinfo_layout i686-w64-mingw32-gcc-posix 4 36

# A 32-bit Windows caller whose compiler uses a 64-bit time_t (MSVC's
# default) is stopped by the header, with a message saying what to define.
win32_header_refuses_64bit_time() {
  local out
  if out=$(printf '#include "dreloCrypt.h"\n' |
      i686-w64-mingw32-gcc-posix -std=c11 -fsyntax-only -x c -I include -U_USE_32BIT_TIME_T \
        -D__MINGW_USE_VC2005_COMPAT - 2>&1); then
    echo "the header accepted a 64-bit time_t on Win32"
    return 1
  fi
  grep -q '_USE_32BIT_TIME_T' <<<"$out" || { echo "$out"; return 1; }
}
step "win32 header refuses a 64-bit time_t" win32_header_refuses_64bit_time

finish_steps "windows builds"
