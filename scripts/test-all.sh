#!/usr/bin/env bash
# Builds and runs every test of the project: installs what is missing, then
# runs each stage under scripts/stages/ in order (normal builds with g++ and
# clang, sanitizers, fuzzing, valgrind, cross builds, packaging).
# Usage: scripts/test-all.sh [stage-name-substring ...]
set -uo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh || exit 1

passed=0
failed=0
failed_names=()
for stage in scripts/stages/*.sh; do
  name=$(basename "$stage" .sh)
  if [ $# -gt 0 ]; then
    want=0
    for f in "$@"; do [[ "$name" == *"$f"* ]] && want=1; done
    [ $want -eq 1 ] || continue
  fi
  echo "=== stage $name"
  start=$SECONDS
  if bash "$stage"; then
    passed=$((passed + 1))
    echo "=== stage $name passed in $((SECONDS - start)) s"
  else
    failed=$((failed + 1))
    failed_names+=("$name")
    echo "=== stage $name FAILED after $((SECONDS - start)) s"
  fi
done

[ $failed -eq 0 ] || echo "failed stages: ${failed_names[*]}"
echo "stages: $passed passed, $failed failed"
[ $failed -eq 0 ]
