#!/usr/bin/env bash
# Builds the Debian packages (libdrelocrypt1, libdrelocrypt-dev, drelode and
# their -dbgsym packages) from this source tree and checks them with lintian.
#
#   scripts/package-deb.sh [OUT_DIR]      (default OUT_DIR: build/deb)
#
# Installs debhelper, devscripts, lintian and the build dependencies named in
# debian/control with apt-get when they are missing.  The tree is copied to
# OUT_DIR/src and built there with "dpkg-buildpackage -b -us -uc", so the
# checkout stays clean; the packages, .buildinfo, .changes and lintian.txt
# land in OUT_DIR.  The package's tests run during the build unless
# DEB_BUILD_OPTIONS has nocheck.  JOBS sets the parallel jobs (default 2).
# Exit status 0 when the build succeeds and lintian reports no error and no
# warning.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$(mkdir -p "${1:-build/deb}" && cd "${1:-build/deb}" && pwd)
jobs=${JOBS:-2}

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
  echo "Installing: ${missing[*]}"
  apt_update
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
if ! dpkg-checkbuilddeps >/dev/null 2>&1; then
  echo "Installing the build dependencies of debian/control"
  apt_update
  "${sudo_cmd[@]}" apt-get build-dep -y -qq --no-install-recommends ./ >/dev/null
fi

# A copy of the tree without build output or version control.
src=$out/src
rm -rf "$src" "$out"/*.deb "$out"/*.buildinfo "$out"/*.changes
mkdir -p "$src"
tar -C "$root" --exclude=./build --exclude=./out --exclude=./.git -cf - . | tar -C "$src" -xf -

echo "Building the packages in $src"
start=$SECONDS
(cd "$src" && dpkg-buildpackage -b -us -uc -j"$jobs") >"$out/build.log" 2>&1 || {
  tail -n 80 "$out/build.log"
  echo "dpkg-buildpackage failed; the whole log is $out/build.log"
  exit 1
}
echo "Packages built in $((SECONDS - start)) s:"
(cd "$out" && ls -1 -- *.deb)
rm -rf "$src"

# Lintian on every package of the build (the .changes file names them all).
# Info tags are shown; errors and warnings fail.
echo "lintian:"
status=0
lintian --display-info --fail-on error,warning "$out"/*.changes >"$out/lintian.txt" 2>&1 || status=$?
cat "$out/lintian.txt"
if [ $status -ne 0 ]; then
  echo "lintian reports errors or warnings"
  exit 1
fi
echo "lintian: no errors, no warnings"
