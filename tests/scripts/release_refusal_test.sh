#!/usr/bin/env bash
# Where this project's own Debian packages are installed, the artifacts
# stage (which installs and removes them itself) refuses to run, and so does
# scripts/test-all.sh when the stage is part of the run: both before they
# install or delete anything (the previous build/artifacts and
# build/stage-logs stay as they were).  The scripts run in a scratch tree
# with stand-ins for dpkg-query and apt-get (apt_stand_ins.sh) that report
# every package installed.
# Usage: release_refusal_test.sh SOURCE_DIR
set -uo pipefail
source_dir=$1
# shellcheck source=tests/scripts/apt_stand_ins.sh
source "$(dirname "$0")/apt_stand_ins.sh"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
tree=$scratch/tree
mkdir -p "$tree/scripts/stages" "$tree/build/artifacts" "$tree/build/stage-logs"
cp -r "$source_dir/scripts/lib" "$source_dir/scripts/deps.sh" "$source_dir/scripts/test-all.sh" "$tree/scripts/"
cp "$source_dir/scripts/stages/92-artifacts.sh" "$tree/scripts/stages/"
echo "the previous run's" >"$tree/build/artifacts/kept"
echo "the previous run's" >"$tree/build/stage-logs/kept"
write_apt_stand_ins "$scratch/bin"
export STAND_IN_MISSING=$scratch/missing STAND_IN_CALLS=$scratch/calls
: >"$STAND_IN_MISSING"

failures=0
# expect NAME COMMAND...: refused with status 2, the installed package
# named, nothing deleted, no stage started.
expect() {
  local name=$1 out status=0
  shift
  : >"$STAND_IN_CALLS"
  out=$(cd "$tree" && env PATH="$scratch/bin:$PATH" "$@" 2>&1) || status=$?
  local why=()
  [ $status -eq 2 ] || why+=("status $status, not 2")
  [[ $out == *"libdrelocrypt1 is already on this machine"* ]] || why+=("the package not named")
  [ -f "$tree/build/artifacts/kept" ] || why+=("build/artifacts deleted")
  [ -f "$tree/build/stage-logs/kept" ] || why+=("build/stage-logs deleted")
  [[ $out != *"--- stage"* ]] || why+=("a stage started")
  [ ! -s "$STAND_IN_CALLS" ] || why+=("apt-get ran")
  if [ ${#why[@]} -eq 0 ]; then
    echo "ok: $name"
  else
    echo "FAILED: $name: ${why[*]}; output was:"
    echo "$out"
    failures=$((failures + 1))
  fi
  mkdir -p "$tree/build/artifacts" "$tree/build/stage-logs"
  echo "the previous run's" >"$tree/build/artifacts/kept"
  echo "the previous run's" >"$tree/build/stage-logs/kept"
}

expect "the artifacts stage on its own" scripts/stages/92-artifacts.sh
expect "test-all.sh with the artifacts stage" scripts/test-all.sh artifacts

[ "$failures" -eq 0 ]
