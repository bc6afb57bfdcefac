#!/usr/bin/env bash
# The multi-threaded tests under ThreadSanitizer (clang): token calls on
# separate buffers from several threads at once, which share only the
# Base64 decoding table.  Every unit test whose name says it runs
# concurrently is selected; the stage fails if the main one is missing.
set -euo pipefail
cd "$(dirname "$0")/../.."

cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDRELO_WERROR=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DDRELO_SANITIZE=thread -DDRELO_BUILD_BENCH=OFF >/dev/null
cmake --build build/tsan --target drelo_unit_tests

filter='*Concurrent*:*Thread*:*Parallel*'
tests=build/tsan/tests/drelo_unit_tests
listed=$("$tests" --gtest_list_tests --gtest_filter="$filter")
echo "$listed"
if ! grep -q 'ConcurrentCallsOnSeparateBuffers' <<<"$listed"; then
  echo "TokenRoundTrip.ConcurrentCallsOnSeparateBuffers not found"
  exit 1
fi

export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
"$tests" --gtest_filter="$filter"
