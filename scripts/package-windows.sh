#!/bin/sh
# The Windows download: `package-windows.sh VERSION PKZIP WINDOWS_BUILD OUT_DIR`
# makes OUT_DIR/okquill-VERSION-win64.zip holding okquill.exe, PKZIP.exe,
# the licence, the notice of the code of others that the programs carry
# (THIRD-PARTY.TXT, made by their build from the Debian copyright files of
# mingw-w64, GCC and zlib), and the README and the two manual pages in their Windows
# forms, as plain text (CR LF, as Windows' editors expect; the README's
# Markdown rendered by scripts/markdown-to-text.py). The Windows forms come
# from the same sources as the Linux ones: README.md's parts marked for one
# host (scripts/readme-for.sh), and the manual pages rendered with the
# register W set (groff -rW=1), on which their host-specific parts turn. The archive is made by the project's own PKZIP, given copies in a
# staging folder, since it deletes what it moves into the archive.
set -e
version="$1"
pkzip="$2"
windows_build="$3"
out="$4"
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
name="okquill-$version-win64.zip"

stage="$(mktemp -d "${TMPDIR:-/tmp}/okquill-win64.XXXXXX")"
trap 'rm -rf "$stage"' EXIT

for built in okquill.exe PKZIP.exe THIRD-PARTY.TXT; do
  if [ -f "$windows_build/$built" ]; then
    cp "$windows_build/$built" "$stage/"
  else
    echo "package-windows: $windows_build/$built is not built; run make windows" >&2
    exit 1
  fi
done
# Text as Notepad shows it: CR LF, and UTF-8 with a byte order mark where it
# is not ASCII throughout.
windows_text() {
  python3 -c 'import sys
t = sys.stdin.buffer.read().replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
sys.stdout.buffer.write((b"\xef\xbb\xbf" if any(c > 127 for c in t) else b"") + t)'
}
# The README in plain text, its Markdown marks turned into lines and columns.
sh "$source_dir/scripts/readme-for.sh" windows "$source_dir/README.md" |
  python3 "$source_dir/scripts/markdown-to-text.py" | windows_text > "$stage/README.TXT"
windows_text < "$source_dir/LICENSE" > "$stage/LICENSE.TXT"
windows_text < "$windows_build/THIRD-PARTY.TXT" > "$stage/THIRD-PARTY.TXT"
for page in okquill PKZIP; do
  # Plain text: no bold or underline by overstriking, no colour sequences.
  groff -man -rW=1 -Tascii -P-cbou "$source_dir/man/$page.1" | windows_text > "$stage/$(echo "$page" | tr a-z A-Z).TXT"
done

# The members carry the commit's date and fixed modes, and their times are
# written in UTC, so that two packings of one commit give the same bytes.
epoch="${SOURCE_DATE_EPOCH:-$(git -C "$source_dir" log -1 --format=%ct 2>/dev/null || echo 0)}"
chmod 0755 "$stage/okquill.exe" "$stage/PKZIP.exe"
chmod 0644 "$stage"/*.TXT
touch -d "@$epoch" "$stage"/*
(cd "$stage" && TZ=UTC "$pkzip" -M "$name" okquill.exe PKZIP.exe README.TXT OKQUILL.TXT PKZIP.TXT LICENSE.TXT THIRD-PARTY.TXT > /dev/null)
mkdir -p "$out"
mv "$stage/$name" "$out/$name"
echo "$out/$name"
