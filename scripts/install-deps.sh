#!/bin/sh
# Installs Debian packages when any is missing: by default the ones the build
# and the tests need; given names, just those (the benchmark asks for its peer).
set -e
packages="${*:-cmake g++ make pkg-config libncurses-dev libvterm-dev libzip-dev zlib1g-dev libsdl2-dev libgtest-dev libbenchmark-dev zip unzip p7zip-full libarchive-tools acl attr tmux dpkg-dev file man-db groff-base python3 g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64}"
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "installing:$missing"
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
$sudo apt-get update -q || true
# shellcheck disable=SC2086
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q $missing
