#!/bin/sh
# The Windows download: `check_windows_zip.sh VERSION PKZIP WINDOWS_BUILD`
# packs it into a scratch folder and checks what a user unpacks: the two
# programs byte for byte as built, the README and the manual pages as CR LF
# text, nothing else; and the built programs are still where they were.
set -e
version="$1"
pkzip="$2"
windows_build="$3"
source_dir="$(cd "$(dirname "$0")/../.." && pwd)"
out="$(mktemp -d "${TMPDIR:-/tmp}/check-win64.XXXXXX")"
trap 'rm -rf "$out"' EXIT
fail() { echo "check_windows_zip: $*" >&2; exit 1; }
for exe in okquill.exe PKZIP.exe; do
  # 77: the test runner's "skipped"
  [ -f "$windows_build/$exe" ] || { echo "check_windows_zip: no $windows_build/$exe (make windows); skipped"; exit 77; }
done

zip="$out/okquill-$version-win64.zip"
[ "$(sh "$source_dir/scripts/package-windows.sh" "$version" "$pkzip" "$windows_build" "$out")" = "$zip" ] ||
  fail "the script did not name $zip"
unzip -tqq "$zip" || fail "unzip -t finds fault with $zip"
names="$(unzip -Z1 "$zip" | sort | tr '\n' ' ')"
[ "$names" = "OKQUILL.TXT PKZIP.TXT PKZIP.exe README.TXT okquill.exe " ] || fail "members: $names"
mkdir "$out/x"
(cd "$out/x" && unzip -qq "$zip")
for exe in okquill.exe PKZIP.exe; do
  cmp -s "$windows_build/$exe" "$out/x/$exe" || fail "$exe differs from the built one"
done
sed 's/$/\r/' "$source_dir/README.md" | cmp -s - "$out/x/README.TXT" || fail "README.TXT is not the README in CR LF"
for page in OKQUILL PKZIP; do
  grep -q "^NAME"$(printf '\r')"\$" "$out/x/$page.TXT" || fail "$page.TXT is not the manual page as CR LF text"
  ! grep -q "$(printf '\033')\|$(printf '\b')" "$out/x/$page.TXT" || fail "$page.TXT has terminal sequences"
done
echo "okquill-$version-win64.zip: $names"
