#!/bin/sh
# Configures a build tree only when it needs it:
#
#   configure.sh DIR [-DNAME=VALUE]... [cmake arguments]
#
# runs `cmake -S . -B DIR ARGUMENTS` when DIR has no CMake cache yet, or when
# the cache holds another value for any of the -DNAME=VALUE settings; a tree
# that already has them all is left alone, so an unchanged tree costs nothing.
# Arguments other than -D (a toolchain file, say) count only the first time.
set -e
dir="$1"
shift
cache="$dir/CMakeCache.txt"
if [ -f "$cache" ]; then
  stale=""
  for argument in "$@"; do
    case "$argument" in
      -D*=*)
        setting="${argument#-D}"
        name="${setting%%=*}"
        value="${setting#*=}"
        # In the cache: NAME:TYPE=VALUE
        grep -qxF "$value" <<EOF || stale="$stale $name"
$(sed -n "s/^$name:[A-Z]*=//p" "$cache")
EOF
        ;;
    esac
  done
  [ -n "$stale" ] || exit 0
  echo "configure: $dir:$stale changed"
fi
exec cmake -S "$(dirname "$0")/.." -B "$dir" "$@"
