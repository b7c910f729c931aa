#!/bin/sh
# The Debian package: `build-deb.sh OUT_DIR` copies the source tree to
# OUT_DIR/deb-build/okquill-VERSION, builds the binary package there with
# dpkg-buildpackage (unsigned), and moves the .deb to OUT_DIR, printing its
# path. dpkg-buildpackage writes into the tree it builds and puts its results
# in that tree's parent, so the source tree itself is never written to.
#
# The time stamps in the package are those of debian/changelog's entry
# (SOURCE_DATE_EPOCH), so two builds of one tree give the same bytes.
set -eu
out=$(mkdir -p "$1" && cd "$1" && pwd)
source_dir=$(cd "$(dirname "$0")/.." && pwd)
jobs=${JOBS:-4}

version=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -SVersion)
SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -STimestamp)
export SOURCE_DATE_EPOCH
stage=$out/deb-build
tree=$stage/okquill-$version
rm -rf "$stage"
mkdir -p "$tree"

# The copy leaves out the build folders (the default build/ and build-*/, and
# OUT_DIR when it lies in the tree) and git's own files.
set -- --exclude=./.git --exclude='./build' --exclude='./build-*'
case $stage/ in
  "$source_dir"/*) set -- "$@" --exclude="./${stage#"$source_dir"/}" ;;
esac
tar -C "$source_dir" "$@" -cf - . | tar -C "$tree" -xf -
# Files the package carries as they are (the README) keep their time stamp,
# which would be the checkout's: every file of the copy gets the entry's.
find "$tree" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

log=$out/okquill-deb.log
if ! (cd "$tree" && DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:+$DEB_BUILD_OPTIONS }parallel=$jobs" \
      dpkg-buildpackage -b -us -uc) >"$log" 2>&1; then
  tail -n 40 "$log" >&2
  echo "build-deb: dpkg-buildpackage failed; the whole log is $log" >&2
  exit 1
fi

deb=okquill_${version}_$(dpkg --print-architecture).deb
mv "$stage/$deb" "$out/$deb"
rm -rf "$stage"
echo "$out/$deb"
