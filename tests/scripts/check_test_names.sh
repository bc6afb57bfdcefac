#!/usr/bin/env bash
# The names of a build's CTest tests stay fit to quote in a bug report and
# to re-run with ctest -R: at most 120 characters, no blank, no '#', no
# GoogleTest parameter text ("GetParam() = ...") and no byte dump of a
# parameter (GoogleTest prints a value it cannot name as its bytes, which
# hold addresses that change from build to build), each name once.
# Usage: check_test_names.sh CTEST BUILD_DIR
set -uo pipefail
ctest=$1
build_dir=$2
max_width=120

listing=$(cd "$build_dir" && "$ctest" -N) || {
  echo "ctest -N failed in $build_dir"
  exit 1
}
mapfile -t names < <(sed -n 's/^ *Test  *#[0-9][0-9]*: //p' <<<"$listing")
if [ ${#names[@]} -eq 0 ]; then
  echo "no tests listed in $build_dir"
  exit 1
fi

bytes='[0-9A-Fa-f]{2}-[0-9A-Fa-f]{2}( [0-9A-Fa-f]{2}-[0-9A-Fa-f]{2}){2,}|-byte object|0x[0-9A-Fa-f]{6,}'
declare -A seen=()
bad=0
for name in "${names[@]}"; do
  why=()
  [ ${#name} -le $max_width ] || why+=("${#name} characters")
  [[ $name != *[[:space:]#]* ]] || why+=("a blank or '#'")
  [[ $name != *"GetParam()"* && $name != *"TypeParam = "* ]] || why+=("parameter text")
  [[ ! $name =~ $bytes ]] || why+=("a byte dump")
  [ -z "${seen[$name]:-}" ] || why+=("named twice")
  seen[$name]=1
  if [ ${#why[@]} -gt 0 ]; then
    bad=$((bad + 1))
    printf -v reasons '%s, ' "${why[@]}"
    echo "test name with ${reasons%, }: ${name:0:160}"
  fi
done
longest=0
for name in "${names[@]}"; do [ ${#name} -le "$longest" ] || longest=${#name}; done
echo "${#names[@]} test names, the longest $longest characters; $bad unfit"
[ $bad -eq 0 ]
