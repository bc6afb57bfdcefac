#!/usr/bin/env bash
# Builds and runs every test of the project: installs what is missing, then
# runs each stage under scripts/stages/ in order (normal builds with g++ and
# clang, sanitizers, fuzzing, valgrind, cross builds, bindings, packaging).
# Usage: scripts/test-all.sh [stage-name-substring ...]
#
# A stage is a script that builds with its CMake preset (CMakePresets.json),
# runs its own checks through scripts/lib/steps.sh and declares the Debian
# packages it needs on "# packages:" lines; every stage's packages are
# installed here in one apt-get call before the first stage runs.
set -uo pipefail
cd "$(dirname "$0")/.."

stages=()
for stage in scripts/stages/*.sh; do
  name=$(basename "$stage" .sh)
  if [ $# -gt 0 ]; then
    want=0
    for f in "$@"; do [[ "$name" == *"$f"* ]] && want=1; done
    [ $want -eq 1 ] || continue
  fi
  stages+=("$stage")
done

start=$SECONDS
scripts/deps.sh --stages "${stages[@]}" || exit 1
echo "=== packages ready in $((SECONDS - start)) s"

# Builds and CTest use every core unless told otherwise.
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}

passed=0
failed=0
failed_names=()
for stage in "${stages[@]}"; do
  name=$(basename "$stage" .sh)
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
