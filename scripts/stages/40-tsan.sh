#!/usr/bin/env bash
# The unit tests under ThreadSanitizer (clang).  The ones that matter here
# run library calls from several threads at once: token calls on separate
# buffers, which share only the Base64 decoding table
# (TokenRoundTrip.ConcurrentCallsOnSeparateBuffers), round trips sharing
# the key cache while another thread replaces the key file and empties the
# cache (KeyCacheTest.ConcurrentRoundTripsWhileTheKeyFileChanges), and the
# key loader running beside a FIFO.  The whole suite takes seconds, so all
# of it runs and any test that becomes multi-threaded later is covered too;
# the stage fails if either concurrency test has gone missing.
set -euo pipefail
cd "$(dirname "$0")/../.."

cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDRELO_WERROR=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DDRELO_SANITIZE=thread -DDRELO_BUILD_BENCH=OFF >/dev/null
cmake --build build/tsan --target drelo_unit_tests

tests=build/tsan/tests/drelo_unit_tests
listed=$("$tests" --gtest_list_tests)
for required in ConcurrentCallsOnSeparateBuffers ConcurrentRoundTripsWhileTheKeyFileChanges; do
  if ! grep -q "$required" <<<"$listed"; then
    echo "concurrency test $required not found"
    exit 1
  fi
done

export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
"$tests" --gtest_brief=1
