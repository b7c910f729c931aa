#!/bin/sh
# The README's pictures: `make-pictures.sh BUILD_DIR OUT_DIR` runs the built
# okquill_pictures (three screens of a real run in a pseudo-terminal, as
# text-mode screen dumps) and renders each with ansilove in the VGA font of
# code page 437, 9 pixels a column as on a VGA text screen, into
# OUT_DIR/banner.png, editor.png and closing.png.
set -eu
build=$1
out=$2
dumps=$(mktemp -d "${TMPDIR:-/tmp}/okquill-pictures.XXXXXX")
trap 'rm -rf "$dumps"' EXIT INT TERM

"$build/okquill_pictures" "$dumps" >/dev/null
mkdir -p "$out"
for name in banner editor closing; do
  ansilove -q -f 80x25 -b 9 -c 80 -o "$out/$name.png" "$dumps/$name.bin"
  echo "$out/$name.png"
done
