#!/usr/bin/env bash
# Constant-time check of the bitsliced triple-DES decipher paths under
# valgrind memcheck: the key schedules, chaining block and ciphertext are
# marked undefined (tests/ct/des3_constant_time.cpp), so memcheck reports
# any branch or memory address that depends on them.  Each bitsliced path
# must run clean; the table path, which indexes its tables with secret
# data, must be reported (the check's own control).  valgrind 3.19 does not
# run AVX-512 code: under it the processor reports no AVX-512, so that path
# shows as skipped and the check covers the AVX2 kernel, which runs the same
# generated circuits and bit transposition, and the dispatcher's key masks.
set -euo pipefail
cd "$(dirname "$0")/../.."

scripts/deps.sh

cmake -S . -B build/ct -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDRELO_WERROR=ON \
  -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ \
  -DDRELO_BUILD_TESTS=ON -DDRELO_BUILD_BENCH=OFF >/dev/null
cmake --build build/ct --target drelo_des3_constant_time

program=build/ct/tests/ct/drelo_des3_constant_time
passed=0 failed=0 skipped=0

# check <path> <expect: clean|reported>
check() {
  local path=$1 expect=$2 status=0
  valgrind -q --error-exitcode=99 --track-origins=yes "$program" "$path" \
    > build/ct/out.txt 2> build/ct/err.txt || status=$?
  cat build/ct/out.txt
  if [ "$status" -eq 77 ]; then
    skipped=$((skipped + 1))
  elif [ "$expect" = clean ] && [ "$status" -eq 0 ]; then
    echo "ok: $path path runs without a secret-dependent branch or address"
    passed=$((passed + 1))
  elif [ "$expect" = reported ] && [ "$status" -eq 99 ]; then
    echo "ok: $path path reported ($(grep -c 'uninitialised' build/ct/err.txt) findings), as expected"
    passed=$((passed + 1))
  else
    echo "FAILED: $path path, status $status, expected $expect"
    head -n 40 build/ct/err.txt
    failed=$((failed + 1))
  fi
}

check avx2 clean
check avx512 clean
check table reported

echo "constant-time: $passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
