#!/usr/bin/env bash
# Builds and runs every test of the project: installs what is missing, then
# runs each stage under scripts/stages/ (normal builds with g++ and clang,
# sanitizers, fuzzing, valgrind, cross builds, bindings, packaging).
# Usage: scripts/test-all.sh [stage-name-substring ...]
#
# A stage is a script that builds with its CMake preset (CMakePresets.json),
# runs its own checks through scripts/lib/steps.sh and declares the Debian
# packages it needs on "# packages:" lines; every stage's packages are
# installed here in one apt-get call before the first stage runs.
#
# The stages run in two lanes side by side, each lane in file order: stages
# 00 to 69 (the native builds) and stages 70 to 99 (cross builds, bindings,
# artifacts).  Builds keep both processors busy, but tests, wine and the
# binding stages leave them idle a third of the time, which the other lane
# fills.  A stage that uses another stage's build says so on a line
#   # after: NN-name
# and waits for it when both are in the run (an earlier stage of its own
# lane has ended by then anyway).  Each stage's output is kept
# in build/stage-logs/ and printed whole when the stage ends.
# DRELO_STAGE_LANES=1 runs every stage in one lane, one after another.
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

# The artifacts stage refuses to run where this project's own packages are
# installed: refuse the whole run before anything is installed or deleted.
for stage in "${stages[@]}"; do
  [[ $stage == */92-artifacts.sh ]] || continue
  # shellcheck source=scripts/lib/release_packages.sh
  source scripts/lib/release_packages.sh
  if ! release_packages_absent; then
    echo "the artifacts stage installs and removes these packages itself: remove them," \
         "or name the stages to run without it (scripts/test-all.sh gcc asan ...)" >&2
    exit 2
  fi
done

start=$SECONDS
scripts/deps.sh --stages "${stages[@]}" || exit 1
echo "=== packages ready in $((SECONDS - start)) s"

# Builds and CTest use every core unless told otherwise.
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}

logs=build/stage-logs
rm -rf "$logs"
mkdir -p "$logs"

lane_of() {
  local number=${1%%-*}
  if [ "${DRELO_STAGE_LANES:-2}" = 1 ] || [ $((10#$number)) -lt 70 ]; then echo 1; else echo 2; fi
}

# waits until every stage STAGE names on "# after:" lines has ended, when
# that stage is part of this run.
wait_for_prerequisites() {
  local stage=$1 needed
  for needed in $(sed -n 's/^# after: //p' "$stage"); do
    [[ " ${names[*]} " == *" $needed "* ]] || continue
    while [ ! -f "$logs/$needed.status" ]; do sleep 1; done
  done
}

# run_stage STAGE: runs it with its output in its log, then prints the log
# whole (one stage's block at a time) and records the status.
run_stage() {
  local stage=$1 name
  name=$(basename "$stage" .sh)
  wait_for_prerequisites "$stage"
  local began=$SECONDS status=0
  echo "--- stage $name started"
  bash "$stage" >"$logs/$name.log" 2>&1 || status=$?
  local took=$((SECONDS - began))
  {
    flock 9
    echo "=== stage $name"
    cat "$logs/$name.log"
    if [ $status -eq 0 ]; then
      echo "=== stage $name passed in $took s"
    else
      echo "=== stage $name FAILED after $took s"
    fi
  } 9>"$logs/.print-lock"
  echo "$status $took" >"$logs/$name.status"
}

run_lane() {
  local lane=$1 stage
  for stage in "${stages[@]}"; do
    [ "$(lane_of "$(basename "$stage")")" = "$lane" ] && run_stage "$stage"
  done
  return 0
}

names=()
for stage in "${stages[@]}"; do names+=("$(basename "$stage" .sh)"); done

run_lane 1 &
lane1=$!
run_lane 2 &
lane2=$!
wait $lane1 $lane2

passed=0
failed=0
failed_names=()
for name in "${names[@]}"; do
  read -r status _ <"$logs/$name.status" 2>/dev/null || status=1
  if [ "$status" -eq 0 ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    failed_names+=("$name")
  fi
done

echo "=== all stages in $((SECONDS - start)) s"
[ $failed -eq 0 ] || echo "failed stages: ${failed_names[*]}"
echo "stages: $passed passed, $failed failed"
[ $failed -eq 0 ]
