#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
# Usage: scripts/deps.sh [extra package ...]
set -euo pipefail

packages=(cmake ninja-build g++ clang libclang-rt-14-dev llvm-14 libgtest-dev googletest
          libbenchmark-dev zlib1g-dev libssl-dev pkg-config valgrind locales clang-format "$@")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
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
