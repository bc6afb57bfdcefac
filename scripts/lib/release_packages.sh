# Sourced by the artifacts stage and by scripts/test-all.sh: the artifacts
# stage installs this project's own Debian and PECL packages and removes
# them when it ends, so it never runs where they are installed already (it
# would remove them).  Both check before they change anything.
# shellcheck shell=bash

release_library_packages=(libdrelocrypt1 libdrelocrypt-dev libdrelotoken1 libdrelotoken-dev)

# release_packages_absent: true when none of the packages the artifacts
# stage installs is on this machine; otherwise says which and how to
# remove it, on standard error.
release_packages_absent() {
  local p found=0
  for p in "${release_library_packages[@]}"; do
    if dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null | grep -qv '^not-installed$'; then
      echo "$p is already on this machine; remove it first (apt-get purge $p)" >&2
      found=1
    fi
  done
  if command -v pecl >/dev/null && pecl list 2>/dev/null | grep -q '^drelocrypt '; then
    echo "the PECL package drelocrypt is already installed; pecl uninstall it first" >&2
    found=1
  fi
  [ $found -eq 0 ]
}
