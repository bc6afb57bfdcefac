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

scripts/deps.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DDRELO_BUILD_TESTS=OFF -DDRELO_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target drelode --parallel 2 >/dev/null
drelode=$build/tool/drelode

echo "Query string:   $query"
token=$("$drelode" -c 1 -p "$keys" -s "$query")
echo "Token (mode 1): $token"
decrypted=$("$drelode" -d -p "$keys" -s "$token")
echo "Decrypted:      $decrypted"

if [ "$decrypted" != "$query" ]; then
  echo "demo: the decrypted query string differs from the original" >&2
  exit 1
fi
echo "Round trip OK."
