#!/bin/sh
# Runs a Windows program under wine64 in a wine prefix of its own.
# Usage: wine-run.sh PREFIX PROGRAM [ARGUMENT ...]
#
# Wine's background processes (the wineserver and the services that
# wineboot starts) inherit the standard streams of the program that starts
# them.  Under CTest those are CTest's pipes, and CTest then waits for the
# helpers to exit: a test takes seconds or hangs.  So before running the
# program, a wineserver is started detached from our streams (stdin, stdout
# and stderr on /dev/null) and kept alive for a minute after its last
# client (-p60); wineboot, run the same way, creates the prefix on first use
# and starts the services.  Every later program attaches to that server and
# starts in well under a second.  `wineserver -k` with the same WINEPREFIX
# stops it at once.
set -eu

if [ $# -lt 2 ]; then
    echo "usage: $0 PREFIX PROGRAM [ARGUMENT ...]" >&2
    exit 2
fi
prefix=$1
shift

WINELOADER=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64
[ -x "$wineserver" ] || wineserver=wineserver
WINEPREFIX=$prefix
WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko installer dialogs when the prefix is created.
WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
export WINELOADER WINEPREFIX WINEDEBUG WINEDLLOVERRIDES

mkdir -p "$prefix"
# One starter at a time (CTest runs tests in parallel).  A second
# wineserver for the same prefix exits at once with status 2.
(
    flock 9
    # The helpers must not inherit the lock (descriptor 9) either, or they
    # would hold it for as long as they live.
    if "$wineserver" -p60 </dev/null >/dev/null 2>&1 9>&-; then
        "$WINELOADER" wineboot </dev/null >/dev/null 2>&1 9>&- || true
    fi
) 9>"$prefix.lock"

exec "$WINELOADER" "$@"
