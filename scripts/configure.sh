#!/bin/sh
# Configures a build tree only when it needs it:
#
#   configure.sh DIR [-DNAME=VALUE]... [--new ARGUMENT...]
#
# runs cmake on DIR when it has no CMake cache yet, or when the cache holds
# another value for any of the -DNAME=VALUE settings; a tree that already has
# them all is left alone, so an unchanged tree costs nothing. The arguments
# after --new (the build type, a compiler's toolchain file) are for a new
# tree only: a tree made otherwise keeps what it was made with.
set -e
dir="$1"
shift
settings=""
while [ $# -gt 0 ] && [ "$1" != "--new" ]; do
  settings="$settings $1"
  shift
done
[ $# -eq 0 ] || shift  # the arguments for a new tree remain
source_dir="$(dirname "$0")/.."
cache="$dir/CMakeCache.txt"
if [ ! -f "$cache" ]; then
  # shellcheck disable=SC2086
  exec cmake -S "$source_dir" -B "$dir" $settings "$@"
fi
stale=""
for argument in $settings; do
  setting="${argument#-D}"
  name="${setting%%=*}"
  value="${setting#*=}"
  # In the cache: NAME:TYPE=VALUE
  [ "$(sed -n "s/^$name:[A-Z]*=//p" "$cache")" = "$value" ] || stale="$stale $name"
done
[ -n "$stale" ] || exit 0
echo "configure: $dir:$stale changed"
# shellcheck disable=SC2086
exec cmake -S "$source_dir" -B "$dir" $settings
