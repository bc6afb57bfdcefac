#!/usr/bin/env bash
# drelode under valgrind memcheck, uninstrumented (g++): encrypt and decrypt
# round trips in crypto modes 0, 1 and 3 with the sample key, -u decoding,
# the key report (-i, -j), option errors, data from standard input and the
# reports that end the process.  Any memory error or leak fails the run
# (valgrind's status 1, which the program itself never uses); every run must
# also end with the status it calls for, and every round trip must give the
# query string back.
#   cmake --workflow --preset valgrind   (the build; the runs are below)
set -uo pipefail
cd "$(dirname "$0")/../.."
# shellcheck source=../lib/steps.sh
source scripts/lib/steps.sh
scripts/deps.sh --stages "$0" || exit 1

step "build" cmake --workflow --preset valgrind || finish_steps "valgrind"

drelode=build/valgrind/tool/drelode
keys=examples/keys
out=build/valgrind/out.txt

# run <expected status> <stdin file or -> <arguments...>; stdout goes to $out.
run() {
  local expected=$1 input=$2
  shift 2
  local status=0
  if [ "$input" = - ]; then input=/dev/null; fi
  valgrind -q --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite,indirect,possible \
    --track-origins=yes "$drelode" "$@" < "$input" > "$out" 2> build/valgrind/err.txt || status=$?
  if [ "$status" -ne "$expected" ]; then
    echo "FAILED (status $status, expected $expected): drelode $*"
    cat build/valgrind/err.txt
    failures+=("drelode $*")
  else
    echo "ok ($status): drelode $*"
  fi
}

# round trip <mode> <query>: encrypt, then decrypt the token back.
roundtrip() {
  local mode=$1 query=$2
  run 0 - -e -c "$mode" -p "$keys" -s "$query"
  local token
  token=$(cat "$out")
  run 0 - -d -p "$keys" -s "$token"
  if [ "$(cat "$out")" != "$query" ]; then
    echo "FAILED: mode $mode round trip gave '$(cat "$out")' for '$query'"
    failures+=("mode $mode round trip")
  fi
}

roundtrip 0 'PID=ABC1234&N=12'
roundtrip 1 'PID=ABC1234&N=12&TEXT=a b'
roundtrip 3 'PID=ABC&NOTE=a b'
# Seven bytes in mode 1: the first output buffer is too small, the retry fits.
roundtrip 1 'PID=ABC'

run 0 - -v -e -c 1 -p "$keys" -u -s 'PID%3DABC1234%26N%3D1+2%0D%0A'
# A bad escape under -u, and no data at all: status 3.
run 3 - -u -s 'PID=ABC&N=%4'
run 3 - -e -p "$keys"
# Data from standard input, its final line end included.
printf 'PID=ABC1234&N=12\n' > build/valgrind/stdin.txt
run 0 build/valgrind/stdin.txt -v -e -c 1 -p "$keys"
# One Base64 letter changed: the checksum no longer matches.
run 108 - -v -d -p "$keys" -s 'PID=ABC1234&CRYPTO=0&DATA=VElEPUFCQzEyMzQmTj0xMj%2F1UjQB'
run 104 - -e -c 7 -p "$keys" -s 'PID=ABC'
run 0 - -i -j -m ABC -p "$keys"
run 102 - -v -i -j -m NOPE -p "$keys"
run 4 - -i
run 21 - -x
run 21 - -v -c
run 20 - -e operand
run 0 - -V
run 0 - -S
run 10 - -h

finish_steps "drelode under valgrind"
