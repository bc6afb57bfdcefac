# Sourced by the tests of the scripts that install packages: stand-ins for
# dpkg-query, apt-get, sudo, locale and dpkg-architecture, written to a
# directory that goes first on PATH, so that nothing is installed.
#   STAND_IN_MISSING    file: the packages dpkg-query does not report
#                       installed (every other one is)
#   STAND_IN_CALLS      file: each apt-get call's arguments, one line a call
#   STAND_IN_APT_FAILS  set: apt-get install fails after some output
# apt-get install -s plans every package asked for and two dependencies;
# install writes status lines (APT::Status-Fd) for a download and an
# installation, and noise on its standard output.
# shellcheck shell=bash

# write_apt_stand_ins DIR
write_apt_stand_ins() {
  local dir=$1
  mkdir -p "$dir"
  # dpkg-query -W -f=FORMAT PACKAGE...: the status line of each installed
  # one, or its status alone (the release check's format).
  cat >"$dir/dpkg-query" <<'STANDIN'
#!/usr/bin/env bash
format=${2#-f=}
shift 2
status=1
for p in "$@"; do
  ! grep -qx -- "$p" "$STAND_IN_MISSING" 2>/dev/null || continue
  status=0
  if [ "$format" = '${db:Status-Status}' ]; then printf installed; else echo "install ok installed $p"; fi
done
exit $status
STANDIN
  cat >"$dir/apt-get" <<'STANDIN'
#!/usr/bin/env bash
echo "$*" >>"$STAND_IN_CALLS"
fd= command= simulate= uris= names=()
while [ $# -gt 0 ]; do
  case $1 in
    -o) [[ $2 == APT::Status-Fd=* ]] && fd=${2#APT::Status-Fd=}; shift ;;
    -s) simulate=1 ;;
    --print-uris) uris=1 ;;
    -*) ;;
    *) if [ -z "$command" ]; then command=$1; else names+=("$1"); fi ;;
  esac
  shift
done
case $command in
  update) echo "Reading package lists..." ;;
  install)
    if [ -n "$simulate" ]; then
      for p in "${names[@]}" dependency-one dependency-two; do echo "Inst $p (1.0 Debian:12/stable [amd64])"; done
    elif [ -n "$uris" ]; then
      for p in "${names[@]}" dependency-one; do echo "'http://deb.invalid/$p.deb' ${p}_1.0_amd64.deb 2500000 SHA256:00"; done
    else
      echo "apt noise: The following NEW packages will be installed"
      for s in 5 35 100; do echo "dlstatus:1:$s.25:Retrieving file 1 of 4" >&"$fd"; done
      if [ -n "${STAND_IN_APT_FAILS:-}" ]; then
        echo "E: Sub-process /usr/bin/dpkg returned an error code (1)"
        exit 100
      fi
      for s in 12.5 55 100; do echo "pmstatus:${names[0]}:$s:Installing ${names[0]}" >&"$fd"; done
      echo "apt noise: Setting up ${names[*]}"
    fi ;;
esac
exit 0
STANDIN
  printf '#!/bin/sh\nexec "$@"\n' >"$dir/sudo"
  printf '#!/bin/sh\necho C\necho tr_TR.iso88599\necho tr_TR.utf8\n' >"$dir/locale"
  printf '#!/bin/sh\necho x86_64-linux-gnu\n' >"$dir/dpkg-architecture"
  chmod +x "$dir"/*
}
