#!/usr/bin/env bash
# The unit tests under ThreadSanitizer (clang).  The ones that matter here
# run library calls from several threads at once: token calls on separate
# buffers, which share only the Base64 decoding table
# (TokenRoundTrip.ConcurrentCallsOnSeparateBuffers), round trips sharing
# the key cache while another thread replaces the key file and empties the
# cache (KeyCacheTest.ConcurrentRoundTripsWhileTheKeyFileChanges), and the
# key loader running beside a FIFO.  The whole unit suite takes seconds, so
# all of it runs and any test that becomes multi-threaded later is covered
# too; the stage fails if either concurrency test has gone missing.
#   cmake --workflow --preset tsan
set -uo pipefail
cd "$(dirname "$0")/../.."
# shellcheck source=../lib/steps.sh
source scripts/lib/steps.sh
scripts/deps.sh --stages "$0" || exit 1

# CTest runs the unit program whole (in shards) and the key cache suite as
# an entry of its own; the concurrency tests must be among the program's.
concurrency_tests_listed() {
  local listed tests status=0
  listed=$(ctest --preset tsan -N) || return 1
  tests=$(build/tsan/tests/drelo_unit_tests --gtest_list_tests) || return 1
  grep -qE 'Test +#[0-9]+: drelo_unit_tests\.shard0$' <<<"$listed" &&
    grep -qE 'Test +#[0-9]+: KeyCacheTest$' <<<"$listed" ||
    { echo "the unit program or the key cache suite is not among the tests run"; status=1; }
  local suite test
  for required in TokenRoundTrip.ConcurrentCallsOnSeparateBuffers \
      KeyCacheTest.ConcurrentRoundTripsWhileTheKeyFileChanges; do
    suite=${required%%.*}
    test=${required#*.}
    awk -v s="$suite." -v t="  $test" '$0 !~ /^ / {in_suite = ($1 == s)} in_suite && $0 == t {found = 1}
      END {exit !found}' <<<"$tests" || { echo "concurrency test $required not found"; status=1; }
  done
  return $status
}

if step "tsan" cmake --workflow --preset tsan; then
  step "the concurrency tests ran" concurrency_tests_listed
fi
finish_steps "thread sanitizer"
