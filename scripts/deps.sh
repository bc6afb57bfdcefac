#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing,
# in one apt-get call.  The packages stay installed.
# Usage: scripts/deps.sh [package ...]
#        scripts/deps.sh --stages STAGE-SCRIPT... [-- package ...]
# The first form installs the packages every build needs and the ones named.
# The second adds the packages the stage scripts declare on their lines
#   # packages: NAME...
# (scripts/test-all.sh passes every stage it will run, so that a whole run
# installs everything up front; each stage also passes itself, which costs
# nothing once its packages are there).
set -euo pipefail

packages=(cmake ninja-build g++ clang libclang-rt-14-dev llvm-14 libgtest-dev googletest
          libbenchmark-dev nlohmann-json3-dev zlib1g-dev libssl-dev pkg-config valgrind locales clang-format)

if [ "${1:-}" = --stages ]; then
  shift
  while [ $# -gt 0 ] && [ "$1" != -- ]; do
    # shellcheck disable=SC2207 # package names hold no blanks or patterns
    packages+=($(sed -n 's/^# packages: //p' "$1"))
    shift
  done
  [ "${1:-}" != -- ] || shift
fi
packages+=("$@")

# One dpkg-query for all of them; a name dpkg does not know is missing.
mapfile -t missing < <(comm -23 <(printf '%s\n' "${packages[@]}" | sort -u) \
  <(dpkg-query -W -f='${Status} ${Package}\n' "${packages[@]}" 2>/dev/null |
    sed -n 's/^install ok installed //p' | sort -u))
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The key check's locale tests switch to Turkish locales, whose case rules
# differ from ASCII; make them when they are missing.
if ! locale -a 2>/dev/null | grep -qi '^tr_TR\.iso88599$'; then
  localedef -i tr_TR -f ISO-8859-9 tr_TR.ISO-8859-9 || echo "could not make tr_TR.ISO-8859-9"
fi
if ! locale -a 2>/dev/null | grep -qi '^tr_TR\.utf8$'; then
  localedef -i tr_TR -f UTF-8 tr_TR.UTF-8 || echo "could not make tr_TR.UTF-8"
fi
