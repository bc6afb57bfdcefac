#!/usr/bin/env bash
# Every manifest of every package carries the version of project().
set -euo pipefail
cd "$(dirname "$0")/../.."
exec scripts/check-versions.sh
