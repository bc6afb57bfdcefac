#!/usr/bin/env bash
# Release build with g++, warnings as errors: every target (the benchmarks
# included, so that they keep building) and the whole CTest suite.
#   cmake --workflow --preset gcc
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/deps.sh --stages "$0"
cmake --workflow --preset gcc
