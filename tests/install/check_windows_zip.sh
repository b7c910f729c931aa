#!/bin/sh
# The Windows download: `check_windows_zip.sh VERSION PKZIP WINDOWS_BUILD`
# packs it into a scratch folder and checks what a user unpacks: the two
# programs byte for byte as built, the licence, the notice of the code of
# others that they carry (THIRD-PARTY.TXT: winpthreads, mingw-w64's runtime,
# GCC's runtime and zlib, with their licences' texts: check_notices.py), and
# the README and the manual pages as CR LF text in their Windows forms (speaking of cmd.exe,
# Ctrl+Break and %ERRORLEVEL%, not of /bin/sh, signals or terminfo), nothing
# else; that the Linux forms of the same sources still read as for Linux;
# and that the built programs are still where they were.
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
[ "$names" = "LICENSE.TXT OKQUILL.TXT PKZIP.TXT PKZIP.exe README.TXT THIRD-PARTY.TXT okquill.exe " ] ||
  fail "members: $names"
mkdir "$out/x"
(cd "$out/x" && unzip -qq "$zip")
for exe in okquill.exe PKZIP.exe; do
  cmp -s "$windows_build/$exe" "$out/x/$exe" || fail "$exe differs from the built one"
done
# Every text as Notepad shows it: each line ended by CR LF, and UTF-8 with a
# byte order mark unless it is ASCII throughout.
for text in README OKQUILL PKZIP LICENSE THIRD-PARTY; do
  python3 -c '
import sys
t = open(sys.argv[1], "rb").read()
bom = t.startswith(b"\xef\xbb\xbf")
body = t[3:] if bom else t
try:
    body.decode("utf-8")
except UnicodeDecodeError:
    sys.exit("not UTF-8")
if bom == all(c < 128 for c in body):
    sys.exit("a byte order mark on ASCII text" if bom else "UTF-8 without a byte order mark")
if not body.endswith(b"\r\n") or body.count(b"\n") != body.count(b"\r\n") or body.count(b"\r") != body.count(b"\n"):
    sys.exit("a line not ended by CR LF")' "$out/x/$text.TXT" || fail "$text.TXT is not plain Windows text"
done
# The README's Windows form, word for word, with its Markdown read: headings
# underlined, no marks of emphasis or code, tables as columns.
sh "$source_dir/scripts/readme-for.sh" windows "$source_dir/README.md" > "$out/readme.windows"
python3 -c '
import re, sys
def words(text):
    spaced = re.sub(r"\||^#+ ", " ", re.sub(r"\*\*|`", "", text), flags=re.M).split()
    return [w for w in spaced if not re.fullmatch(r"[-=]+", w)]
txt = open(sys.argv[2], encoding="utf-8-sig").read()
sys.exit(words(open(sys.argv[1]).read()) != words(txt))' \
  "$out/readme.windows" "$out/x/README.TXT" || fail "README.TXT does not say what the README's Windows form says"
grep -q "^Exit status$(printf '\r')\$" "$out/x/README.TXT" && grep -q "^-----------$(printf '\r')\$" "$out/x/README.TXT" ||
  fail "README.TXT's headings are not lines of their own, underlined"
grep -q "^130  *after" "$out/x/README.TXT" || fail "README.TXT's exit statuses are not a table in columns"
sed 's/$/\r/' "$source_dir/LICENSE" | cmp -s - "$out/x/LICENSE.TXT" || fail "LICENSE.TXT is not LICENSE in CR LF"
python3 "$source_dir/tests/install/check_notices.py" windows "$out/x/THIRD-PARTY.TXT" ||
  fail "THIRD-PARTY.TXT does not name what the programs carry with its licences"
for page in OKQUILL PKZIP; do
  grep -q "^NAME"$(printf '\r')"\$" "$out/x/$page.TXT" || fail "$page.TXT is not the manual page as CR LF text"
  ! grep -q "$(printf '\033')\|$(printf '\b')" "$out/x/$page.TXT" || fail "$page.TXT has terminal sequences"
done
# The download's texts speak of Windows, and of nothing only Linux has.
# has FILE TEXT...: each TEXT is in FILE (fixed strings).
has() {
  file=$1; shift
  for text in "$@"; do grep -qF -- "$text" "$file" || fail "$(basename "$file") does not mention $text"; done
}
# lacks FILE TEXT...: no TEXT is in FILE.
lacks() {
  file=$1; shift
  for text in "$@"; do
    ! grep -nF -- "$text" "$file" >&2 || fail "$(basename "$file") still says $text"
  done
}
# wide PAGE [GROFF-OPTION]: the page with a paragraph to a line, unhyphenated
# and unjustified, so that a phrase is found whole.
wide() {
  page=$1; shift
  groff -man -rLL=4000n -rHY=0 "$@" -Tascii -P-cbou "$source_dir/man/$page.1" | tr -s ' '
}
linux_only='/bin/sh|make run|SIGTERM|terminfo|apt-get|unzip -t|kill -|/usr/share/doc|<!--|-->'
has "$out/x/README.TXT" cmd.exe COMSPEC Ctrl+Break %ERRORLEVEL% okquill.exe PKZIP.exe "Bad file name" LICENSE.TXT
wide okquill -rW=1 > "$out/OKQUILL.wide"
wide PKZIP -rW=1 > "$out/PKZIP.wide"
has "$out/OKQUILL.wide" cmd.exe COMSPEC Ctrl+Break %ERRORLEVEL% okquill.exe "> nul" "Bad file name" LICENSE.TXT
has "$out/PKZIP.wide" cmd.exe Ctrl+Break %ERRORLEVEL% PKZIP.exe LICENSE.TXT
lacks "$out/x/README.TXT" '**' '`' '|---' '## '
# Words that only a Linux reader would follow.
lacks "$out/x/README.TXT" src/screens/settings.hh "as Linux names SIGINT" "no POSIX signals" \
  "hand its line to a POSIX shell"
lacks "$out/OKQUILL.wide" synced "hard link" "permission bits" umask "Owner and group" FIFO socket \
  "without scrolling"
lacks "$out/PKZIP.wide" "its mode" "as SIGINT does" "as SIGHUP does" "a closed descriptor" "okquill(1)"
for text in x/README.TXT x/OKQUILL.TXT x/PKZIP.TXT OKQUILL.wide PKZIP.wide; do
  (IFS='|'; lacks "$out/$text" $linux_only)
done
# The same sources read for Linux as before: the README as GitHub shows it
# (every comment left out) is its Linux form word for word, and the Linux
# forms keep what only Linux has and nothing of Windows' own.
sh "$source_dir/scripts/readme-for.sh" linux "$source_dir/README.md" > "$out/readme.linux"
python3 -c '
import re, sys
shown = re.sub(r"<!--.*?-->", "", open(sys.argv[1]).read(), flags=re.S).split()
sys.exit(shown != open(sys.argv[2]).read().split())' "$source_dir/README.md" "$out/readme.linux" ||
  fail "the README's Linux form is not what README.md shows"
has "$out/readme.linux" "running in any Linux terminal" "make run" /bin/sh SIGTERM "kill -INT"
lacks "$out/readme.linux" %ERRORLEVEL% "Unpacking and running" "When it refuses" "<!--"
for page in okquill PKZIP; do
  wide $page > "$out/$page.linux"
  has "$out/$page.linux" SIGTERM /usr/share/doc/okquill/copyright
  lacks "$out/$page.linux" %ERRORLEVEL% LICENSE.TXT
done
has "$out/okquill.linux" /bin/sh terminfo "kill -INT" "> /dev/null"
has "$out/PKZIP.linux" "unzip -t" flock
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
