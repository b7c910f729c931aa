#!/usr/bin/env python3
"""The page's font: the 8x16 glyphs of GNU Unifont (Debian's unifont package)
for the Unicode blocks that code page 437's glyphs come from, in Unifont's own
.hex form ("XXXX:32 hex digits" a line), and the font's copyright file beside
it with the text of the licence that the file points at (GPL, the GNU General
Public License version 2 in Debian's /usr/share/common-licenses).

    web-font.py UNIFONT_HEX COPYRIGHT GPL OUT_HEX OUT_LICENCE OUT_GPL
"""
import os
import shutil
import sys

# The blocks that hold every glyph of code page 437: Basic Latin and Latin-1,
# the Latin hook f, Greek, punctuation (the double exclamation mark), the
# superscript n and the peseta sign, arrows, mathematical and technical symbols, box drawing,
# blocks, geometric shapes and the card suits, faces and notes.
BLOCKS = [(0x0020, 0x007E), (0x00A0, 0x00FF), (0x0192, 0x0192), (0x0390, 0x03C9),
          (0x2000, 0x20AF), (0x2190, 0x21FF), (0x2200, 0x23FF),
          (0x2500, 0x25FF), (0x2600, 0x266F)]


def wanted(code):
    return any(low <= code <= high for low, high in BLOCKS)


def main(source, copyright_file, gpl, out_hex, out_licence, out_gpl):
    lines = []
    with open(source, encoding="ascii") as font:
        for line in font:
            point, _, bitmap = line.strip().partition(":")
            # Only the 8-pixel-wide glyphs: a cell is 8 by 16.
            if len(bitmap) == 32 and wanted(int(point, 16)):
                lines.append(f"{point}:{bitmap}\n")
    if len(lines) < 256:
        sys.exit(f"web-font: only {len(lines)} glyphs found in {source}")
    with open(out_hex, "w", encoding="ascii") as out:
        out.writelines(lines)
    with open(copyright_file, encoding="utf-8") as notice:
        text = notice.read()
    if gpl not in text:
        sys.exit(f"web-font: {copyright_file} does not point at {gpl}")
    with open(out_licence, "w", encoding="utf-8") as out:
        out.write("The page's font, unifont-cp437.hex, holds glyphs of GNU Unifont taken unchanged\n"
                  "from Debian's unifont package; its copyright file follows. The text of the\n"
                  f"licence it points at, {gpl}, is {os.path.basename(out_gpl)} beside it.\n\n")
        out.write(text)
    shutil.copyfile(gpl, out_gpl)


if __name__ == "__main__":
    if len(sys.argv) != 7:
        sys.exit(__doc__)
    main(*sys.argv[1:])
