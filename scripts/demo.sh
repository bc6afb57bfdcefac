#!/usr/bin/env bash
# The main job, end to end: builds drelode (installing what is missing
# first) and makes a real round trip with the sample key examples/keys/ABC.des:
# a query string is encrypted into a crypto mode 1 token, and the token is
# decrypted back.
# Usage: scripts/demo.sh ['PID=ABC...&NAME=VALUE...']
set -euo pipefail
cd "$(dirname "$0")/.."

query=${1:-'PID=ABC1234&ORDER=4711&AMOUNT=1999&CUR=EUR'}
keys=examples/keys
build=build/demo
log=$build/demo-build.log

scripts/deps.sh
mkdir -p "$build"
if ! { cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
         -DDRELO_BUILD_TESTS=OFF -DDRELO_BUILD_BENCH=OFF &&
       cmake --build "$build" --target drelode --parallel 2; } > "$log" 2>&1; then
  echo "demo: building drelode failed; the end of $log:" >&2
  tail -n 40 "$log" >&2
  exit 1
fi
drelode=$build/tool/drelode

# drelode_run WHAT ARGUMENTS...: runs drelode with -v and prints its result.
# On failure says what the exit status means, in drelode's own words (its
# last verbose line names the library's result code, "UER_BADURL (-7)", or
# gives the status message, "Data error."), and ends the demo with that
# status.
drelode_run() {
  local what=$1
  shift
  local status=0
  "$drelode" -v "$@" > "$build/demo-out.txt" 2> "$build/demo-err.txt" || status=$?
  if [ "$status" -ne 0 ]; then
    local line reason
    line=$(tail -n 1 "$build/demo-err.txt")
    case $line in
      *'Response from dreloCrypt: "'*)
        reason=${line##*Response from dreloCrypt: \"}
        reason="the library answered ${reason%\".}" ;;
      *)
        reason=${line#encrypt...}
        reason=${reason#decrypt...} ;;
    esac
    echo "demo: drelode could not $what (exit status $status): ${reason:-no message}" >&2
    exit "$status"
  fi
  cat "$build/demo-out.txt"
}

echo "Query string:   $query"
token=$(drelode_run "encrypt the query string" -c 1 -p "$keys" -s "$query")
echo "Token (mode 1): $token"
decrypted=$(drelode_run "decrypt the token" -d -p "$keys" -s "$token")
echo "Decrypted:      $decrypted"

if [ "$decrypted" != "$query" ]; then
  echo "demo: the decrypted query string differs from the original" >&2
  exit 1
fi
echo "Round trip OK."
