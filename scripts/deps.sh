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
#
# When something is missing it says what first: the missing packages by the
# stage that wants them, how many packages apt-get installs with what they
# depend on, and the download size.  apt-get's own output goes to
# build/apt-get.log (its end is shown when it fails); what is shown instead
# is a line per tenth of the download and of the installation, from the
# status lines apt-get writes for front ends (APT::Status-Fd), and the time
# the whole took.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

base=(cmake ninja-build g++ clang libclang-rt-14-dev llvm-14 libgtest-dev googletest
      libbenchmark-dev nlohmann-json3-dev zlib1g-dev libssl-dev pkg-config valgrind locales clang-format)

# Every package once, in the order first named, with who named it first.
packages=()
declare -A wanted_by=()
want() { # want WHO PACKAGE...
  local who=$1 p
  shift
  for p in "$@"; do
    [ -z "${wanted_by[$p]:-}" ] || continue
    wanted_by[$p]=$who
    packages+=("$p")
  done
}
want "every build" "${base[@]}"
if [ "${1:-}" = --stages ]; then
  shift
  while [ $# -gt 0 ] && [ "$1" != -- ]; do
    # shellcheck disable=SC2046 # package names hold no blanks or patterns
    want "$(basename "$1" .sh)" $(sed -n 's/^# packages: //p' "$1")
    shift
  done
  [ "${1:-}" != -- ] || shift
fi
want "asked for" "$@"

# One dpkg-query for all of them; a name dpkg does not know is missing.
declare -A installed=()
while read -r p; do installed[$p]=1; done < <(
  dpkg-query -W -f='${Status} ${Package}\n' "${packages[@]}" 2>/dev/null |
    sed -n 's/^install ok installed //p')
missing=()
for p in "${packages[@]}"; do [ -n "${installed[$p]:-}" ] || missing+=("$p"); done

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}
# Other work on the machine may hold the dpkg lock for a while: wait for it.
apt_get=(env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600)

size_text() { awk -v b="$1" 'BEGIN { if (b < 1e6) printf "%.0f kB", b / 1e3; else printf "%.0f MB", b / 1e6 }'; }

# Reads apt-get's status lines and prints a line whenever the download or the
# installation has gone another tenth of the way (one line for a jump over
# several), and every error apt-get reports.
report_progress() {
  local began=$1 kind what percent rest tenth
  local -A next=([dlstatus]=10 [pmstatus]=10)
  local -A verb=([dlstatus]="download    " [pmstatus]=installation)
  while IFS=: read -r kind what percent rest; do
    case $kind in
      dlstatus | pmstatus)
        percent=${percent%%.*}
        [[ $percent =~ ^[0-9]+$ ]] || continue
        tenth=$((percent / 10 * 10))
        [ "$tenth" -ge "${next[$kind]}" ] || continue
        printf 'packages: %s %3d %% (%s, %d s)\n' "${verb[$kind]}" "$tenth" "$rest" $((SECONDS - began))
        next[$kind]=$((tenth + 10)) ;;
      pmerror | error) echo "packages: apt-get reports an error: $what: $rest" ;;
    esac
  done
  return 0
}

install_missing() {
  local log=$root/build/apt-get.log began=$SECONDS
  mkdir -p "$root/build"
  : >"$log"
  local group p q
  local -a line
  echo "packages: ${#missing[@]} of the ${#packages[@]} this run needs are missing:"
  local -A shown=()
  for p in "${missing[@]}"; do
    group=${wanted_by[$p]}
    [ -z "${shown[$group]:-}" ] || continue
    shown[$group]=1
    line=()
    for q in "${missing[@]}"; do [ "${wanted_by[$q]}" != "$group" ] || line+=("$q"); done
    echo "  $group: ${line[*]}"
  done

  echo "packages: apt-get update (log: ${log#"$root"/})"
  if ! as_root "${apt_get[@]}" update >>"$log" 2>&1; then
    echo "packages: apt-get update failed after $((SECONDS - began)) s; the end of its log:"
    tail -n 20 "$log"
    return 1
  fi

  # What apt-get will do, without doing it: the packages it unpacks (the
  # missing ones and what they depend on) and what it has to download.
  local plan count bytes
  plan=$("${apt_get[@]}" install -s --no-install-recommends "${missing[@]}" 2>>"$log") || {
    echo "packages: apt-get cannot install them; the end of its log:"
    tail -n 20 "$log"
    return 1
  }
  count=$(grep -c '^Inst ' <<<"$plan" || true)
  bytes=$("${apt_get[@]}" install -qq --print-uris --no-install-recommends "${missing[@]}" 2>>"$log" |
            awk '{ s += $3 } END { printf "%d", s }') || true
  echo "packages: apt-get installs $count packages (the missing ones and what they depend on)," \
       "$(size_text "${bytes:-0}") to download"

  # The status lines come on descriptor 3, which a shell run as root opens:
  # sudo closes the descriptors it is given beyond the first three.
  local status=0
  # shellcheck disable=SC2016 # expanded by that shell
  as_root sh -c 'log=$1; shift; exec "$@" 3>&1 >>"$log" 2>&1' sh "$log" \
    "${apt_get[@]}" -o APT::Status-Fd=3 install -y --no-install-recommends "${missing[@]}" |
    report_progress "$began" || status=$?
  if [ $status -ne 0 ]; then
    echo "packages: apt-get install failed (status $status) after $((SECONDS - began)) s; the end of its log:"
    tail -n 30 "$log"
    return 1
  fi
  echo "packages: $count installed in $((SECONDS - began)) s"
}

if [ ${#missing[@]} -gt 0 ]; then
  install_missing
fi

# The key check's locale tests switch to Turkish locales, whose case rules
# differ from ASCII; make them when they are missing.
if ! locale -a 2>/dev/null | grep -qi '^tr_TR\.iso88599$'; then
  localedef -i tr_TR -f ISO-8859-9 tr_TR.ISO-8859-9 || echo "could not make tr_TR.ISO-8859-9"
fi
if ! locale -a 2>/dev/null | grep -qi '^tr_TR\.utf8$'; then
  localedef -i tr_TR -f UTF-8 tr_TR.UTF-8 || echo "could not make tr_TR.UTF-8"
fi
