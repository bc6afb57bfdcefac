#!/usr/bin/env bash
# scripts/deps.sh on a machine that lacks packages: before apt-get runs it
# says what is missing, grouped by the stage that wants it, how many
# packages apt-get installs and the download size; apt-get's own output
# goes to build/apt-get.log, and a line per tenth of the download and of
# the installation (from apt-get's status lines) and the time taken are
# shown instead; a failing apt-get shows the end of its log.  Nothing is
# missing: nothing is said and apt-get is not run.  The script runs in a
# scratch tree with stand-ins for dpkg-query and apt-get
# (apt_stand_ins.sh), so nothing is installed.
# Usage: deps_test.sh SOURCE_DIR
set -uo pipefail
source_dir=$1
# shellcheck source=tests/scripts/apt_stand_ins.sh
source "$(dirname "$0")/apt_stand_ins.sh"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
tree=$scratch/tree
mkdir -p "$tree/scripts/stages"
cp "$source_dir/scripts/deps.sh" "$tree/scripts/"
printf '#!/bin/sh\n# packages: alpha beta\n' >"$tree/scripts/stages/10-one.sh"
printf '#!/bin/sh\n# packages: beta gamma\n' >"$tree/scripts/stages/84-two.sh"
write_apt_stand_ins "$scratch/bin"
export STAND_IN_MISSING=$scratch/missing STAND_IN_CALLS=$scratch/calls

failures=0
out=
run_deps() { # run_deps ENV=VALUE... : deps.sh on both stages; sets out, returns its status
  local status=0
  : >"$STAND_IN_CALLS"
  out=$(cd "$tree" && env PATH="$scratch/bin:$PATH" "$@" scripts/deps.sh --stages \
    scripts/stages/10-one.sh scripts/stages/84-two.sh 2>&1) || status=$?
  return $status
}
check() { # check NAME CONDITION...: records a failure with the output
  local name=$1
  shift
  if "$@"; then
    echo "ok: $name"
  else
    echo "FAILED: $name; output was:"
    echo "$out"
    failures=$((failures + 1))
  fi
}
has() { [[ $out == *"$1"* ]]; }
lacks() { [[ $out != *"$1"* ]]; }

# Nothing missing.
: >"$STAND_IN_MISSING"
run_deps
check "nothing missing: silent" [ -z "$out" ]
check "nothing missing: no apt-get" [ ! -s "$STAND_IN_CALLS" ]

# valgrind (every build), alpha and beta (the first stage to name them) missing.
printf '%s\n' valgrind alpha beta >"$STAND_IN_MISSING"
run_deps
status=$?
check "status 0" [ $status -eq 0 ]
check "how many are missing" grep -qE '^packages: 3 of the [0-9]+ this run needs are missing:$' <<<"$out"
check "grouped by who wants them" has $'\n  every build: valgrind\n  10-one: alpha beta\n'
check "a stage with nothing missing is not named" lacks "84-two"
check "what apt-get installs" \
  has "packages: apt-get installs 5 packages (the missing ones and what they depend on), 10 MB to download"
check "the download by tenths" has "packages: download      30 % (Retrieving file 1 of 4, "
check "the download's end" has "packages: download     100 % "
check "no line below the first tenth" lacks "download       0 %"
check "the installation by tenths" has "packages: installation  50 % (Installing valgrind, "
check "the installation's end" has "packages: installation 100 % "
check "the time taken" grep -qE '^packages: 5 installed in [0-9]+ s$' <<<"$out"
check "apt-get's output kept out of sight" lacks "apt noise"
check "apt-get's output in its log" grep -q "apt noise: Setting up valgrind alpha beta" "$tree/build/apt-get.log"
check "one apt-get install of the three" grep -qE -- '-y --no-install-recommends valgrind alpha beta$' "$STAND_IN_CALLS"

# apt-get fails.
run_deps STAND_IN_APT_FAILS=1
status=$?
check "failure: a non-zero status" [ $status -ne 0 ]
check "failure: said" has "packages: apt-get install failed (status 100) after "
check "failure: the end of apt-get's log" has "E: Sub-process /usr/bin/dpkg returned an error code (1)"

[ "$failures" -eq 0 ]
