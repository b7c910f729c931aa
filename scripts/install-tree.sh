#!/bin/sh
# `make install` and `make uninstall`:
#
#   install-tree.sh install BUILD DESTDIR PREFIX FILE...
#   install-tree.sh uninstall BUILD DESTDIR PREFIX FILE...
#
# The FILEs are what the install rules put there, relative to PREFIX. install
# runs cmake's install rules of the tree BUILD (cmake/install.cmake), the
# programs stripped, into DESTDIR/PREFIX, and adds to BUILD/install-made-folders
# (whole paths, one a line) the folders above the FILEs that did not exist
# before, which the install made. uninstall removes the FILEs of
# DESTDIR/PREFIX, and then, deepest first, each of those noted folders that is
# left empty: a folder that was there before the install stays, and so does
# one that holds anything else.
set -eu
action=$1
build=$2
destdir=$3
prefix=$4
root=$destdir$prefix
shift 4
record=$build/install-made-folders

# The folders of the FILEs and all above them, deepest first.
folders() {
  for f in "$@"; do
    d=$(dirname "$root/$f")
    while [ "$d" != / ] && [ "$d" != . ]; do
      echo "$d"
      d=$(dirname "$d")
    done
  done | awk '!seen[$0]++' | awk '{ print length($0) "\t" $0 }' | sort -rn | cut -f 2-
}

case $action in
  install)
    made=$(folders "$@" | while IFS= read -r d; do [ -d "$d" ] || echo "$d"; done)
    DESTDIR="$destdir" cmake --install "$build" --prefix "$prefix" --strip
    if [ -n "$made" ]; then
      { echo "$made"; cat "$record" 2>/dev/null || true; } | LC_ALL=C sort -u >"$record.new"
      mv "$record.new" "$record"
    fi
    ;;
  uninstall)
    for f in "$@"; do
      p=$root/$f
      if [ -e "$p" ] || [ -L "$p" ]; then
        echo "rm -f $p"
        rm -f "$p"
      fi
    done
    [ -f "$record" ] || exit 0
    folders "$@" | while IFS= read -r d; do
      grep -qxF -- "$d" "$record" || continue
      # Only an empty folder: rmdir refuses any other.
      if [ -d "$d" ] && rmdir "$d" 2>/dev/null; then
        echo "rmdir $d"
        grep -vxF -- "$d" "$record" >"$record.new" || true
        mv "$record.new" "$record"
      fi
    done
    ;;
  *)
    echo "usage: install-tree.sh install|uninstall BUILD DESTDIR PREFIX FILE..." >&2
    exit 2
    ;;
esac
