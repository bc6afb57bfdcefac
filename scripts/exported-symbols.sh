#!/usr/bin/env bash
# Prints, one a line and sorted, the symbols a linker version script makes
# global: the names between "global:" and "local:".  lib/exports.map is the
# one list of what the Unix shared object exports; the export checks of the
# tests and of the cross builds read it through this script.
# Usage: scripts/exported-symbols.sh [MAP]   (default: lib/exports.map)
set -euo pipefail
map=${1:-"$(dirname "$0")/../lib/exports.map"}
sed -n '/global:/,/local:/p' "$map" |
  sed -n 's/^[[:space:]]*\([A-Za-z_][A-Za-z0-9_]*\);.*/\1/p' | sort
