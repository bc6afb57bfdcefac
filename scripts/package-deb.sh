#!/usr/bin/env bash
# Builds the Debian packages (libdrelocrypt1, libdrelocrypt-dev,
# drelocrypt-tools, python3-drelocrypt, php-drelocrypt, the nginx and Apache
# modules, libdrelocrypt-java and libdrelocrypt-jni, and their -dbgsym
# packages) from this source tree and checks them with lintian.  Each step
# is reported as it starts, with the time elapsed since the script started
# (the steps of dpkg-buildpackage too: its whole output goes to
# OUT_DIR/build.log).
#
#   scripts/package-deb.sh [OUT_DIR]      (default OUT_DIR: build/deb)
#
# Installs debhelper, devscripts, lintian and the build dependencies named in
# debian/control with apt-get when they are missing.  The tree is copied to
# OUT_DIR/src and built there with "dpkg-buildpackage -b -us -uc", so the
# checkout stays clean; the packages, .buildinfo, .changes and lintian.txt
# land in OUT_DIR.  The package's tests run during the build unless
# DEB_BUILD_OPTIONS has nocheck.  JOBS sets the parallel jobs (default 2).
# LINTIAN=no leaves lintian out (scripts/deb-lintian.sh runs it alone).
# Exit status 0 when the build succeeds and lintian reports no error and no
# warning.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$(mkdir -p "${1:-build/deb}" && cd "${1:-build/deb}" && pwd)
jobs=${JOBS:-2}

# step TEXT: reports a step as it starts.
step() {
  printf '[%4d s] %s\n' "$SECONDS" "$*"
}

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
apt_updated=0
apt_update() {
  [ $apt_updated -eq 1 ] || "${sudo_cmd[@]}" apt-get update -qq
  apt_updated=1
}

missing=()
for p in dpkg-dev debhelper devscripts lintian; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  step "Installing: ${missing[*]}"
  apt_update
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
if ! dpkg-checkbuilddeps >/dev/null 2>&1; then
  step "Installing the build dependencies of debian/control"
  apt_update
  "${sudo_cmd[@]}" apt-get build-dep -y -qq --no-install-recommends ./ >/dev/null
fi

# A copy of the tree without build output or version control.
step "Copying the tree to $out/src"
src=$out/src
rm -rf "$src" "$out"/*.deb "$out"/*.buildinfo "$out"/*.changes
mkdir -p "$src"
tar -C "$root" --exclude=./build --exclude=./out --exclude=./.git -cf - . | tar -C "$src" -xf -

step "Building the packages in $src (dpkg-buildpackage; log: $out/build.log)"
# The debhelper commands ("   dh_..."; debian/rules announces its own steps
# the same way) and dpkg-buildpackage's own stages, as they start.
set +e
# The system's tools alone: pybuild must find Debian's python3 and its
# modules, not an interpreter a user put first on PATH.
(cd "$src" && PATH=/usr/sbin:/usr/bin:/sbin:/bin dpkg-buildpackage -b -us -uc -j"$jobs") 2>&1 | tee "$out/build.log" |
  while IFS= read -r line; do
    case $line in
      *": warning: "* | *": error: "*) ;;
      "   "[a-z]* | "dh_"* | "dpkg-buildpackage: info: "*)
        line=${line#   }
        step "  ${line%% -O--*}"
        ;;
    esac
  done
build_status=${PIPESTATUS[0]}
set -e
if [ "$build_status" -ne 0 ]; then
  tail -n 80 "$out/build.log"
  echo "dpkg-buildpackage failed; the whole log is $out/build.log"
  exit 1
fi
step "Packages built:"
(cd "$out" && ls -1 -- *.deb)
rm -rf "$src"

# Lintian on every package of the build.
if [ "${LINTIAN:-yes}" != no ]; then
  step "lintian"
  scripts/deb-lintian.sh "$out"
fi
step "done"
