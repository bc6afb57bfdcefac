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
#   cmake --workflow --preset constant-time   (the build; the checks are below)
set -uo pipefail
cd "$(dirname "$0")/../.."
# shellcheck source=../lib/steps.sh
source scripts/lib/steps.sh
scripts/deps.sh --stages "$0" || exit 1

step "build" cmake --workflow --preset constant-time || finish_steps "constant-time"

program=build/constant-time/tests/ct/drelo_des3_constant_time
skipped=0

# check <path> <expect: clean|reported>
check() {
  local path=$1 expect=$2 status=0
  valgrind -q --error-exitcode=99 --track-origins=yes "$program" "$path" \
    > build/constant-time/out.txt 2> build/constant-time/err.txt || status=$?
  cat build/constant-time/out.txt
  if [ "$status" -eq 77 ]; then
    skipped=$((skipped + 1))
  elif [ "$expect" = clean ] && [ "$status" -eq 0 ]; then
    echo "ok: $path path runs without a secret-dependent branch or address"
  elif [ "$expect" = reported ] && [ "$status" -eq 99 ]; then
    echo "ok: $path path reported ($(grep -c 'uninitialised' build/constant-time/err.txt) findings), as expected"
  else
    echo "FAILED: $path path, status $status, expected $expect"
    head -n 40 build/constant-time/err.txt
    failures+=("$path path")
  fi
}

check avx2 clean
check avx512 clean
check table reported

echo "$skipped path(s) skipped: the processor or valgrind lacks them"
finish_steps "constant-time"
