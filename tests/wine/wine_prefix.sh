#!/bin/sh
# The scratch wine prefix of one test run: `setup DIR` makes it (about 25 s
# here) and keeps its wineserver running, so that each test's start of a
# Windows program takes a fraction of a second; `cleanup DIR` stops that
# server and removes the prefix.
set -e
action="$1"
WINEPREFIX="$2"
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
case "$action" in
  setup)
    rm -rf "$WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    # Its descriptors are not the caller's: the test runner waits for those to close.
    wineserver -p </dev/null >/dev/null 2>&1
    wineboot -i </dev/null >/dev/null 2>&1
    # No sound drivers: on a machine without a sound card, wine's ALSA driver
    # has ALSA print its complaints straight to the terminal, over the frame.
    for driver in winealsa.drv winepulse.drv wineoss.drv; do
      wine reg add 'HKCU\Software\Wine\DllOverrides' /v "$driver" /d '' /f </dev/null >/dev/null 2>&1
    done
    ;;
  cleanup)
    wineserver -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
    ;;
  *)
    echo "usage: $0 setup|cleanup PREFIX" >&2
    exit 2
    ;;
esac
