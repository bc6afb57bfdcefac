#!/usr/bin/env bash
# Release build with clang, warnings as errors, of what a second compiler
# changes: the library's code, checked by the unit tests, the OpenSSL
# cross-checks and the forced triple-DES paths.  The programs' end-to-end
# tests run under clang in the asan stage and with g++ in the gcc stage.
# Then the Solaris x86 flavour, which differs from the Linux build in its
# version string alone (empty): only what shows the version is built and
# run, the library's version test and drelode's reports.
#   cmake --workflow --preset clang
#   cmake --workflow --preset solaris-x86
set -uo pipefail
cd "$(dirname "$0")/../.."
# shellcheck source=../lib/steps.sh
source scripts/lib/steps.sh
scripts/deps.sh --stages "$0" || exit 1

step "clang" cmake --workflow --preset clang
step "solaris-x86" cmake --workflow --preset solaris-x86
finish_steps "clang builds"
