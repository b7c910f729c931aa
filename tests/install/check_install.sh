#!/bin/sh
# What a user installs: `make install` and `make uninstall` in a staged tree,
# the two manual pages as man renders them, and the Debian package, unpacked
# into a scratch root, with one whole run of its okquill in a pseudo-terminal.
#
# Usage: check_install.sh SOURCE_DIR BUILD_DIR (a build that is up to date).
set -eu

src=$1
build=$2
scratch=$(mktemp -d "${TMPDIR:-/tmp}/okq-install.XXXXXX")
trap 'rm -rf "$scratch"' EXIT INT TERM

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

show_log() {
  sed 's/^/  | /' "$1" >&2
}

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
done
for page in okquill.1 PKZIP.1; do
  installed=$tree$prefix/share/man/man1/$page.gz
  mode=$(stat -c %a "$installed")
  [ "$mode" = 644 ] || fail "$page.gz installed with mode $mode"
  gzip -dc "$installed" | cmp -s - "$src/man/$page" || fail "$page.gz is not man/$page"
done

# --- the manual pages --------------------------------------------------------
for page in okquill.1 PKZIP.1; do
  installed=$tree$prefix/share/man/man1/$page.gz
  LC_ALL=C.UTF-8 MANWIDTH=80 MANPAGER=cat PAGER=cat \
    man --warnings -l "$installed" >"$scratch/$page.txt" 2>"$scratch/$page.err" ||
    { show_log "$scratch/$page.err"; fail "man -l $page failed"; }
  [ ! -s "$scratch/$page.err" ] || { show_log "$scratch/$page.err"; fail "man warns on $page"; }
  grep -q 'PKZIP -M' "$scratch/$page.txt" || fail "$page renders without its command line"
  # whatis and apropos read the NAME section.
  lexgrog "$installed" >"$scratch/$page.whatis" 2>&1 ||
    { show_log "$scratch/$page.whatis"; fail "no NAME section that whatis can read in $page"; }
done
grep -q '^ *130 ' "$scratch/okquill.1.txt" || fail "okquill.1 has no exit status 130"

# A file of the user's beside ours stays; ours go, and nothing else does.
touch "$tree$prefix/bin/users-own-tool"
make -s -C "$src" uninstall DESTDIR="$tree" PREFIX="$prefix" >"$scratch/uninstall.log" 2>&1 ||
  { show_log "$scratch/uninstall.log"; fail "make uninstall"; }
actual=$(files_below "$tree")
[ "$actual" = "opt/okquill-test/bin/users-own-tool" ] ||
  fail "after make uninstall DESTDIR holds:
$actual"

# --- the Debian package ------------------------------------------------------
(cd "$build" && cpack -G DEB -B "$scratch/pkg") >"$scratch/cpack.log" 2>&1 ||
  { show_log "$scratch/cpack.log"; fail "cpack -G DEB"; }
set -- "$scratch"/pkg/*.deb
if [ $# -ne 1 ] || [ ! -f "$1" ]; then fail "cpack made no single .deb: $*"; fi
deb=$1
[ "$(basename "$deb")" = "okquill_2.0_$(dpkg --print-architecture).deb" ] ||
  fail "package file is named $(basename "$deb")"

field() {
  dpkg-deb -f "$deb" "$1"
}
[ "$(field Package)" = okquill ] || fail "Package: $(field Package)"
[ "$(field Version)" = 2.0 ] || fail "Version: $(field Version)"
[ "$(field Section)" = utils ] || fail "Section: $(field Section)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Description)" ] || fail "no Description"

contents=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | LC_ALL=C sort)
expected="./usr/bin/PKZIP
./usr/bin/okquill
./usr/share/man/man1/PKZIP.1.gz
./usr/share/man/man1/okquill.1.gz"
[ "$contents" = "$expected" ] || fail "the package holds:
$contents
expected:
$expected"

root=$scratch/root
dpkg-deb -x "$deb" "$root"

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
