#!/usr/bin/env bash
# Release build with g++, warnings as errors, and the whole CTest suite.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake -S . -B build/gcc -G Ninja -DCMAKE_BUILD_TYPE=Release -DDRELO_WERROR=ON \
  -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ >/dev/null
cmake --build build/gcc
ctest --test-dir build/gcc --output-on-failure --timeout 300 -j2
