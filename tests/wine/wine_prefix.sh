#!/bin/sh
# The wine prefixes of one test run, so that the wine tests run side by side:
# `setup TEMPLATE` makes the run's prefix once (about 25 s here) and stops its
# wineserver, so that the registry is on disk; `copy TEMPLATE DIR` gives one
# test program a prefix of its own, with a wineserver of its own, in a
# fraction of a second (the files under drive_c are hard links: wine only
# reads them, and whatever a test writes there is a new file); `release DIR`
# stops that server and removes the copy; `run TEMPLATE COMMAND...` runs one
# command in a copy of its own; `cleanup TEMPLATE` removes the template.
# The copies are made beside the template, as TEMPLATE-copy.XXXXXX, where hard
# links can always be made (TMPDIR is often a file system of its own, a
# tmpfs); a DIR elsewhere, where they cannot, gets a copy of drive_c.
set -e
action="$1"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

# Stops the server of a prefix and waits until it has gone (and has saved the
# registry into the prefix); then removes the folder of its socket, which
# Debian's wine makes under TMPDIR as wine-XXXXXX and names in the prefix's
# file wineserver, and which the server leaves behind.
stop_server() {
  WINEPREFIX="$1" wineserver -k </dev/null >/dev/null 2>&1 || true
  WINEPREFIX="$1" wineserver -w </dev/null >/dev/null 2>&1 || true
  if [ -f "$1/wineserver" ]; then
    server_dir="$(cat "$1/wineserver")"
    case "$server_dir" in
      wine-??????) rm -rf "${TMPDIR:-/tmp}/$server_dir" && rm -f "$1/wineserver" ;;
    esac
  fi
}

copy() {
  [ -f "$1/system.reg" ] || { echo "wine_prefix: no prefix made at $1 (the test wine_prefix_setup)" >&2; exit 1; }
  mkdir -p "$2"
  cp -a "$1/dosdevices" "$1/.update-timestamp" "$1"/*.reg "$2/"
  if ! cp -al "$1/drive_c" "$2/drive_c" 2>/dev/null; then
    rm -rf "$2/drive_c"
    cp -a "$1/drive_c" "$2/drive_c"
  fi
}

case "$action" in
  setup)
    # Copies a killed test left behind, whose servers have gone with their tests.
    for left in "$2"-copy.*; do
      if [ -d "$left" ]; then rm -rf "$left"; fi
    done
    rm -rf "$2"
    mkdir -p "$2"
    WINEPREFIX="$(cd "$2" && pwd)"  # wine takes no relative one
    export WINEPREFIX
    # Its descriptors are not the caller's: the test runner waits for those to close.
    wineserver -p </dev/null >/dev/null 2>&1
    wineboot -i </dev/null >/dev/null 2>&1
    # No sound drivers: on a machine without a sound card, wine's ALSA driver
    # has ALSA print its complaints straight to the terminal, over the frame.
    for driver in winealsa.drv winepulse.drv wineoss.drv; do
      wine reg add 'HKCU\Software\Wine\DllOverrides' /v "$driver" /d '' /f </dev/null >/dev/null 2>&1
    done
    stop_server "$WINEPREFIX"
    ;;
  copy)
    copy "$2" "$3"
    ;;
  release)
    stop_server "$2"
    rm -rf "$2"
    ;;
  run)
    template="$2"
    shift 2
    WINEPREFIX="$(mktemp -d "$template-copy.XXXXXX")"
    export WINEPREFIX
    trap 'stop_server "$WINEPREFIX"; rm -rf "$WINEPREFIX"' EXIT
    copy "$template" "$WINEPREFIX"
    status=0
    "$@" || status=$?
    exit "$status"
    ;;
  cleanup)
    stop_server "$2"
    rm -rf "$2"
    ;;
  *)
    echo "usage: $0 setup|cleanup TEMPLATE, copy TEMPLATE DIR, release DIR, run TEMPLATE COMMAND..." >&2
    exit 2
    ;;
esac
