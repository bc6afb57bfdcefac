#!/usr/bin/env bash
# Every other build the project ships, built and checked:
#  - Windows 64-bit DLL (mingw-w64): the unit and registry tests run under
#    wine64 through CTest, and the DLL is inspected;
#  - Windows 32-bit DLL (mingw-w64, i686): built and inspected (no 32-bit
#    code runs on the build machines);
#  - Linux i386 shared object and drelode (-m32): built, export list and
#    dependencies inspected;
#  - SPARC-like flavour: drelode with the library linked in statically,
#    inspected and run through the tool's tests and the unit tests.
# Installs the cross tools itself when they are missing.  Runs every check
# it can, then exits non-zero if any failed.
set -uo pipefail
cd "$(dirname "$0")/../.."
root=$PWD

# ---------------------------------------------------------------- tools
scripts/deps.sh g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix libz-mingw-w64-dev \
  wine64 wine g++-multilib lib32z1-dev googletest python3 || exit 1

failures=()
# step NAME COMMAND...: runs one check, records its failure, and returns its
# status so that steps depending on it can be skipped.
step() {
  local name=$1
  shift
  echo "--- $name"
  local start=$SECONDS
  if "$@"; then
    echo "--- $name: ok ($((SECONDS - start)) s)"
    return 0
  fi
  echo "--- $name: FAILED ($((SECONDS - start)) s)"
  failures+=("$name")
  return 1
}

toolchains=$root/cmake/toolchains
common_options=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DDRELO_WERROR=ON -DDRELO_BUILD_BENCH=OFF)

# ---------------------------------------------------------------- Windows 64-bit
gtest_win64=$root/build/gtest-mingw64

build_gtest_win64() {
  # GoogleTest from the distribution's sources, built once for mingw-w64.
  [ -f "$gtest_win64/install/lib/cmake/GTest/GTestConfig.cmake" ] && return 0
  cmake -S /usr/src/googletest -B "$gtest_win64" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchains/mingw-w64-x86_64.cmake" \
    -DCMAKE_INSTALL_PREFIX="$gtest_win64/install" -DBUILD_GMOCK=OFF >/dev/null &&
    cmake --build "$gtest_win64" --target install -j2 >/dev/null
}

build_win64() {
  cmake -S . -B build/win64 "${common_options[@]}" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchains/mingw-w64-x86_64.cmake" \
    -DGTest_DIR="$gtest_win64/install/lib/cmake/GTest" >/dev/null &&
    cmake --build build/win64 -j2
}

test_win64() {
  # The wine prefix is created (about 10 s) before CTest lists the tests
  # of each program through it.  The prefix's wineserver outlives the tests
  # by a minute; stop it at once either way.
  local status=0
  cmake/toolchains/wine-run.sh "$root/build/win64/wineprefix" wineboot || return 1
  ctest --test-dir build/win64 --output-on-failure --timeout 120 -j2 || status=$?
  WINEPREFIX=$root/build/win64/wineprefix /usr/lib/wine/wineserver64 -k 2>/dev/null || true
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

if step "googletest for mingw-w64 x86_64" build_gtest_win64 &&
   step "win64 build" build_win64; then
  step "win64 tests under wine64" test_win64
  step "win64 DLL exports, imports, version resource" \
    python3 tests/platform/check_pe.py --machine x86_64 \
      --objdump x86_64-w64-mingw32-objdump build/win64/lib/dreloCrypt.dll
fi
step "win64 zemKeyInfo layout" check_keyinfo_layout x86_64-w64-mingw32-gcc-posix 8 40
step "DLL checker refuses a bad DLL" checker_refuses_bad_dll

# ---------------------------------------------------------------- Windows 32-bit
build_win32() {
  cmake -S . -B build/win32 "${common_options[@]}" -DDRELO_BUILD_TESTS=OFF \
    -DCMAKE_TOOLCHAIN_FILE="$toolchains/mingw-w64-i686.cmake" >/dev/null &&
    cmake --build build/win32 -j2
}

if step "win32 build" build_win32; then
  step "win32 DLL exports, imports, version resource" \
    python3 tests/platform/check_pe.py --machine i386 \
      --objdump i686-w64-mingw32-objdump build/win32/lib/dreloCrypt.dll
fi
step "win32 zemKeyInfo layout" check_keyinfo_layout i686-w64-mingw32-gcc-posix 4 36

# ---------------------------------------------------------------- Linux i386
build_i386() {
  cmake -S . -B build/i386 "${common_options[@]}" -DDRELO_BUILD_TESTS=OFF \
    -DCMAKE_TOOLCHAIN_FILE="$toolchains/linux-i386.cmake" >/dev/null &&
    cmake --build build/i386 -j2 --target dreloCrypt drelode
}

# The shared object is i386 and defines exactly the symbols that
# lib/exports.map makes global (15), needs no libz.so, and drelode needs it.
check_i386() {
  local lib=build/i386/lib/libdreloCrypt.so status=0
  local header expected actual dynamic
  header=$(readelf -h "$lib") || return 1
  if ! grep -q 'Class:.*ELF32' <<<"$header" || ! grep -q 'Machine:.*80386' <<<"$header"; then
    echo "$lib is not an i386 ELF32 object"
    status=1
  fi
  expected=$(sed -n '/global:/,/local:/p' lib/exports.map |
    sed -n 's/^[[:space:]]*\([A-Za-z_][A-Za-z0-9_]*\);.*/\1/p' | sort)
  actual=$(nm -D --defined-only -P "$lib" |
    awk '$2 != "A" { name = $1; sub(/@.*/, "", name); print name }' | sort -u)
  if [ "$(wc -l <<<"$expected")" -ne 15 ]; then
    echo "lib/exports.map lists $(wc -l <<<"$expected") global symbols, expected 15"
    status=1
  fi
  if [ "$expected" != "$actual" ]; then
    echo "exports differ from lib/exports.map (< expected, > exported):"
    diff <(printf '%s\n' "$expected") <(printf '%s\n' "$actual")
    status=1
  else
    echo "exports: $(tr '\n' ' ' <<<"$actual")"
  fi
  dynamic=$(readelf -d "$lib")
  if grep -q '(NEEDED).*\[libz\.' <<<"$dynamic"; then
    echo "$lib needs libz.so: zlib is not linked in"
    status=1
  fi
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

if step "i386 build" build_i386; then
  step "i386 exports and dependencies" check_i386
fi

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

# ---------------------------------------------------------------- summary
if [ ${#failures[@]} -gt 0 ]; then
  echo "cross builds: failed: ${failures[*]}"
  exit 1
fi
echo "cross builds: all checks passed"
