#!/usr/bin/env bash
# Release build with clang, warnings as errors, and the whole CTest suite;
# then the Solaris x86 flavour.  That flavour differs from the Linux build in
# its version string alone (empty), so only what shows the version is built
# and run: the library's version test and drelode's reports.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake -S . -B build/clang -G Ninja -DCMAKE_BUILD_TYPE=Release -DDRELO_WERROR=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build/clang
ctest --test-dir build/clang --output-on-failure --timeout 300 -j2

cmake -S . -B build/solaris-x86 -G Ninja -DCMAKE_BUILD_TYPE=Release -DDRELO_WERROR=ON \
  -DDRELO_FLAVOUR=solaris-x86 -DDRELO_BUILD_BENCH=OFF >/dev/null
cmake --build build/solaris-x86 --target dreloCrypt drelode drelo_version_tests drelode_tool_tests
ctest --test-dir build/solaris-x86 --output-on-failure --timeout 300 -j2 \
  -R '^(LibVersion|DrelodeReports)\.'

