#!/usr/bin/env bash
# The whole CTest suite built with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer, leak detection on: every unit test (the
# allocation-failure sweep included, so a leak on any failure path shows),
# the OpenSSL cross-checks, the tool's tests (the program they run is
# instrumented too) and the shared-library consumers.  Left to the gcc stage:
# the two checks that run no instrumented code (the install directories'
# layout, the S-box circuits against their generator).  The sanitizer
# options are the test preset's.
#   cmake --workflow --preset asan
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/deps.sh --stages "$0"
cmake --workflow --preset asan
