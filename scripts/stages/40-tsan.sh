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

# TokenRoundTrip's test is a CTest entry of its own; the key cache suite
# runs as one entry (KeyCacheTest), so its test is looked up in the program.
concurrency_tests_listed() {
  local listed status=0
  listed=$(ctest --preset tsan -N) || return 1
  grep -qF TokenRoundTrip.ConcurrentCallsOnSeparateBuffers <<<"$listed" ||
    { echo "concurrency test TokenRoundTrip.ConcurrentCallsOnSeparateBuffers not found"; status=1; }
  grep -qE 'Test +#[0-9]+: KeyCacheTest$' <<<"$listed" &&
    build/tsan/tests/drelo_unit_tests --gtest_list_tests --gtest_filter='KeyCacheTest.*' |
      grep -x '  ConcurrentRoundTripsWhileTheKeyFileChanges' >/dev/null ||
    { echo "concurrency test KeyCacheTest.ConcurrentRoundTripsWhileTheKeyFileChanges not found"; status=1; }
  return $status
}

if step "tsan" cmake --workflow --preset tsan; then
  step "the concurrency tests ran" concurrency_tests_listed
fi
finish_steps "thread sanitizer"
