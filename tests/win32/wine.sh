#!/bin/sh
# Runs a Windows program under Wine, in the throw-away Wine prefix of the build, which the first
# run makes (one at a time, however many tests start at once). `wineserver -k` with the same
# WINEPREFIX ends it. Usage: wine.sh <prefix> <program> <argument>...
set -eu
prefix=$1
shift
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
if [ ! -f "$prefix/.ready" ]; then
  mkdir -p "$(dirname "$prefix")"
  (
    flock 9
    if [ ! -f "$prefix/.ready" ]; then
      rm -rf "$prefix"
      # A wineserver for the whole run, started away from any test's output and from the lock:
      # Wine's service processes, started with it, would otherwise hold a test's output open.
      wineserver --persistent </dev/null >/dev/null 2>&1 9>&- &
      wineboot --init </dev/null >/dev/null 2>&1 9>&-
      touch "$prefix/.ready"
    fi
  ) 9>"$prefix.lock"
fi
exec wine "$@"
