#!/bin/sh
# Installs the Debian packages a make target needs, when any is missing.
#
#   install-deps.sh SET|PACKAGE...   install what is missing of these
#   install-deps.sh --list SET...    print the packages of the sets
#
# The sets (README, "What each command installs"):
#   build      the program and its archiver: make build, make run, make install
#   test       the tests, the benchmarks and the fuzz targets, with the
#              build set: make test, make check, make bench, make fuzz
#   windows    the cross-compiled Windows programs: make windows, and the
#              Windows download of make package
#   packaging  the Debian package and the README's pictures: make package,
#              the install test of make test, make pictures
#   web        the page (emscripten, its optimizer's acorn, the font) and
#              its browser tests (chromium, and the DevTools protocol from
#              Debian's Python): make web, make test
# Any other name is a package of its own (the benchmarks ask for their peers).
set -e

# Every package a set needs is named, and they are installed without their
# Recommends (a machine with APT::Install-Recommends off gets the same): what a
# Recommends would have brought and a step needs is in the set itself
# (build-essential for dpkg-buildpackage, wine for the launcher of wine64).
build="cmake g++ make pkg-config libncurses-dev zlib1g-dev"
# libsdl2-2.0-0: the tone output's tests load SDL (with its dummy driver), and
# the benchmark plays the tones on its disk driver.
test="$build libsdl2-2.0-0 libvterm-dev libzip-dev libgtest-dev clang libclang-rt-dev zip unzip p7zip-full libarchive-tools
      libarchive-zip-perl python3 tmux man-db file dpkg-dev acl attr wine wine64 locales"
windows="cmake make g++-mingw-w64-x86-64-posix libz-mingw-w64-dev googletest groff-base python3"
packaging="build-essential dpkg-dev file fakeroot debhelper lintian ansilove"
web="cmake make emscripten node-acorn unifont python3 chromium python3-websocket unzip zip"

expand() {
  for name in "$@"; do
    case "$name" in
      build) echo "$build" ;;
      test) echo "$test" ;;
      windows) echo "$windows" ;;
      packaging) echo "$packaging" ;;
      web) echo "$web" ;;
      -*) echo "install-deps: unknown option $name" >&2; exit 2 ;;
      *) echo "$name" ;;
    esac
  done
}

if [ "$1" = "--list" ]; then
  shift
  # One name a line, each once, in the order given.
  # shellcheck disable=SC2046
  printf '%s\n' $(expand "$@") | awk '!seen[$0]++'
  exit 0
fi
[ $# -gt 0 ] || { echo "usage: install-deps.sh SET|PACKAGE... (sets: build test windows packaging web)" >&2; exit 2; }

missing=""
for p in $(expand "$@"); do
  case " $missing " in *" $p "*) continue ;; esac
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

echo "install-deps: $* needs:$missing"
if [ "$(id -u)" -eq 0 ]; then
  sudo=""
elif command -v sudo >/dev/null 2>&1; then
  sudo="sudo"
else
  echo "install-deps: not root, and there is no sudo here; as root, run:" >&2
  echo "  apt-get install --no-install-recommends$missing" >&2
  exit 1
fi
$sudo apt-get update -q || true

# What apt-get is about to install, before it does (and before its long list
# of names): --print-uris plans the install and says how much it is, without
# installing anything.
# shellcheck disable=SC2086
LC_ALL=C apt-get install -q --no-install-recommends --print-uris $missing 2>/dev/null |
  grep -E '^([0-9]+ upgraded, |Need to get |After this operation, )' | sed 's/^/install-deps: /' || true
# shellcheck disable=SC2086
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends $missing
