#!/usr/bin/env bash
# The whole CTest suite built with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer, leak detection on: every unit test (the
# allocation-failure sweep included, so a leak on any failure path shows),
# the OpenSSL cross-checks, the tool's tests (the program they run is
# instrumented too) and the shared-library consumers.
set -euo pipefail
cd "$(dirname "$0")/../.."

cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDRELO_WERROR=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DDRELO_SANITIZE=address -DDRELO_BUILD_BENCH=OFF >/dev/null
cmake --build build/asan

export ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build/asan --output-on-failure --timeout 600 -j2
