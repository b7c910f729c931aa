#!/bin/sh
# What a user installs: `make install` and `make uninstall` in a staged tree,
# with the two manual pages as they are in man/ (check_man_pages.sh renders
# those), and the Debian package: built twice, as lintian sees it, unpacked
# into a scratch root, with one whole run of its okquill in a pseudo-terminal.
#
# Usage: check_install.sh SOURCE_DIR BUILD_DIR (a build that is up to date).
set -eu

src=$1
build=$2
. "$(dirname "$0")/test_lib.sh"

# Files below a directory, one a line, sorted; directories left out.
files_below() {
  (cd "$1" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort)
}

# The Debian package that owns a shared library at a path that ldd printed.
# dpkg knows a library by the path its package put it at, which on a merged
# /usr may be the /usr one or the other, or the real file behind the link.
package_of() {
  for candidate in "$1" "/usr$1" "${1#/usr}" "$(readlink -f "$1")"; do
    owner=$(dpkg -S "$candidate" 2>/dev/null | head -n 1) || continue
    [ -n "$owner" ] || continue
    owner=${owner%%:*}
    echo "${owner%%,*}"
    return 0
  done
  return 1
}

# --- make install / make uninstall ------------------------------------------
tree=$scratch/tree
prefix=/opt/okquill-test
# A folder that is there before the install stays after the uninstall, empty
# or not; the ones the install made go once they are empty.
mkdir -p "$tree$prefix/share/man"
make -s -C "$src" install BUILD="$build" DESTDIR="$tree" PREFIX="$prefix" \
  >"$scratch/install.log" 2>&1 || { show_log "$scratch/install.log"; fail "make install"; }

expected="opt/okquill-test/bin/PKZIP
opt/okquill-test/bin/okquill
opt/okquill-test/share/man/man1/PKZIP.1.gz
opt/okquill-test/share/man/man1/okquill.1.gz"
actual=$(files_below "$tree")
[ "$actual" = "$expected" ] || fail "make install put these files in DESTDIR:
$actual
expected:
$expected"

for f in bin/okquill bin/PKZIP; do
  mode=$(stat -c %a "$tree$prefix/$f")
  [ "$mode" = 755 ] || fail "$f installed with mode $mode"
  # Stripped: no symbol table and no debug information left.
  sections=$(readelf -SW "$tree$prefix/$f" | grep -oE ' \.(symtab|debug_[a-z_]+)' | tr -d ' ' | tr '\n' ' ')
  [ -z "$sections" ] || fail "$f installed unstripped (sections $sections)"
done
for page in okquill.1 PKZIP.1; do
  installed=$tree$prefix/share/man/man1/$page.gz
  mode=$(stat -c %a "$installed")
  [ "$mode" = 644 ] || fail "$page.gz installed with mode $mode"
  gzip -dc "$installed" | cmp -s - "$src/man/$page" || fail "$page.gz is not man/$page"
done

# Folders below a directory, one a line, sorted.
folders_below() {
  (cd "$1" && find . -mindepth 1 -type d | sed 's|^\./||' | LC_ALL=C sort)
}
uninstall() {
  make -s -C "$src" uninstall BUILD="$build" DESTDIR="$tree" PREFIX="$prefix" >"$scratch/uninstall.log" 2>&1 ||
    { show_log "$scratch/uninstall.log"; fail "make uninstall"; }
}
# A file of the user's beside ours stays, with its folder; ours go, and the
# folders made for them that are left empty; nothing else does.
touch "$tree$prefix/bin/users-own-tool"
uninstall
actual=$(files_below "$tree")
[ "$actual" = "opt/okquill-test/bin/users-own-tool" ] ||
  fail "after make uninstall DESTDIR holds:
$actual"
actual=$(folders_below "$tree")
expected="opt
opt/okquill-test
opt/okquill-test/bin
opt/okquill-test/share
opt/okquill-test/share/man"
[ "$actual" = "$expected" ] || fail "after make uninstall DESTDIR holds the folders:
$actual
expected:
$expected"
# Once the user's file has gone too, the next uninstall takes the emptied
# bin, which the install made, and leaves what was there before.
rm "$tree$prefix/bin/users-own-tool"
uninstall
actual=$(folders_below "$tree")
[ "$actual" = "opt
opt/okquill-test
opt/okquill-test/share
opt/okquill-test/share/man" ] || fail "after the second make uninstall DESTDIR holds the folders:
$actual"

# --- the Debian package ------------------------------------------------------
# Built as `make package` builds it, from a copy of the tree; twice, since two
# builds of one tree must give the same bytes.
for n in 1 2; do
  JOBS=${JOBS:-4} sh "$src/scripts/build-deb.sh" "$scratch/pkg$n" >"$scratch/deb$n.log" 2>&1 ||
    { show_log "$scratch/deb$n.log"; fail "scripts/build-deb.sh"; }
done
for left in debian/files debian/.debhelper debian/okquill debian/debhelper-build-stamp obj-*; do
  for path in "$src"/$left; do
    [ ! -e "$path" ] || fail "the package build wrote $path into the source tree"
  done
done
set -- "$scratch"/pkg1/*.deb
if [ $# -ne 1 ] || [ ! -f "$1" ]; then fail "the package build made no single .deb: $*"; fi
deb=$1
[ "$(basename "$deb")" = "okquill_2.0_$(dpkg --print-architecture).deb" ] ||
  fail "package file is named $(basename "$deb")"
cmp -s "$deb" "$scratch/pkg2/$(basename "$deb")" || fail "two builds of the package differ"

# lintian, pedantic: no error and no warning, and no informational tag but
# these, which say nothing is wrong:
# - PKZIP is built with _FORTIFY_SOURCE (its memcpy calls are the checked
#   ones); lintian counts none of those and sees its reads, whose buffer sizes
#   are known only at run time;
# - a misspelt word in a binary that no source file holds is a few bytes of
#   machine code that read as one.
# It leaves some of its working files (mldbm-*) in TMPDIR: it is given a
# folder of the scratch one.
mkdir "$scratch/lintian-tmp"
TMPDIR="$scratch/lintian-tmp" lintian --pedantic -I "$deb" >"$scratch/lintian.txt" 2>"$scratch/lintian.err" ||
  { show_log "$scratch/lintian.txt"; show_log "$scratch/lintian.err"; fail "lintian failed"; }
while IFS= read -r line; do
  case $line in
    "I: okquill: hardening-no-fortify-functions [usr/bin/PKZIP]") continue ;;
    "I: okquill: spelling-error-in-binary "*)
      word=${line#*spelling-error-in-binary }
      word=${word%% *}
      grep -rqwF -- "$word" "$src/src" || continue ;;
  esac
  show_log "$scratch/lintian.txt"
  fail "lintian: $line"
done <"$scratch/lintian.txt"

field() {
  dpkg-deb -f "$deb" "$1"
}
[ "$(field Package)" = okquill ] || fail "Package: $(field Package)"
[ "$(field Version)" = 2.0 ] || fail "Version: $(field Version)"
[ "$(field Section)" = utils ] || fail "Section: $(field Section)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Description)" ] || fail "no Description"
# The tones are optional, and SDL with what it brings is large.
[ -z "$(field Recommends)" ] || fail "Recommends: $(field Recommends)"

contents=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | LC_ALL=C sort)
expected="./usr/bin/PKZIP
./usr/bin/okquill
./usr/share/doc/okquill/README.md.gz
./usr/share/doc/okquill/changelog.gz
./usr/share/doc/okquill/copyright
./usr/share/man/man1/PKZIP.1.gz
./usr/share/man/man1/okquill.1.gz"
[ "$contents" = "$expected" ] || fail "the package holds:
$contents
expected:
$expected"

root=$scratch/root
dpkg-deb -x "$deb" "$root"

# The README as Linux users read it, not the source with the Windows text in comments.
sh "$src/scripts/readme-for.sh" linux "$src/README.md" >"$scratch/README.linux"
gzip -dc "$root/usr/share/doc/okquill/README.md.gz" | cmp -s - "$scratch/README.linux" ||
  fail "the package's README.md is not scripts/readme-for.sh linux README.md"

# Depends must name the package of every library the packaged programs load.
depends=$(field Depends | tr ',' '\n' | sed 's/^ *//; s/[ (].*//')
for program in "$root/usr/bin/okquill" "$root/usr/bin/PKZIP"; do
  needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\].*/\1/p')
  [ -n "$needed" ] || fail "readelf finds no libraries in $program"
  for lib in $needed; do
    path=$(ldd "$program" | awk -v lib="$lib" '$1 == lib { print $3 }')
    if [ -z "$path" ] || [ "$path" = "not" ]; then fail "$lib of $program not found by ldd"; fi
    pkg=$(package_of "$path") || fail "no Debian package owns $path"
    echo "$depends" | grep -qx "$pkg" ||
      fail "Depends ($(field Depends)) lacks $pkg, which holds $lib of $(basename "$program")"
  done
done

# --- one whole run of the packaged program ----------------------------------
python3 "$src/tests/install/smoke_run.py" "$root/usr/bin"

echo "install: tree, uninstall, manual pages, package and its run all as expected"
