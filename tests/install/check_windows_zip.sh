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
# What Windows shows of each program: no debug information, a manifest
# (Windows 10 and later, long paths, UTF-8), a version resource, and a link
# time that is a commit's, not the build's.
commit_times="$(git -C "$source_dir" log --format=%ct 2>/dev/null)"
for exe in okquill.exe PKZIP.exe; do
  file="$windows_build/$exe"
  ! x86_64-w64-mingw32-objdump -h "$file" | grep -q '\.debug' || fail "$exe carries debug information"
  grep -qa '<longPathAware xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">true' "$file" ||
    fail "$exe has no long-path-aware manifest"
  grep -qa '<activeCodePage xmlns="http://schemas.microsoft.com/SMI/2019/WindowsSettings">UTF-8' "$file" ||
    fail "$exe does not ask for UTF-8 as its code page"
  strings -el "$file" | grep -qx "OKQUILL" || fail "$exe has no version resource naming the product"
  strings -n 3 -el "$file" | grep -qx "$version" || fail "$exe has no version resource with version $version"
  stamp="$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(); o=struct.unpack_from("<I",d,0x3C)[0]; print(struct.unpack_from("<I",d,o+8)[0])' "$file")"
  if [ -n "$commit_times" ]; then
    echo "$commit_times" | grep -qx "$stamp" || fail "$exe's link time $stamp is no commit's time"
  fi
done
# Packed again from the same programs: the same bytes.
mkdir "$out/again"
sh "$source_dir/scripts/package-windows.sh" "$version" "$pkzip" "$windows_build" "$out/again" > /dev/null
cmp -s "$zip" "$out/again/okquill-$version-win64.zip" || fail "two packings of the same programs differ"
echo "okquill-$version-win64.zip: $names"
