// How the 256 CP437 glyphs are shown on a terminal without UTF-8. Pure
// tables, no curses: the terminal device asks these for each glyph it cannot
// draw as Unicode.
#pragma once

#include <cstdint>

namespace okq {

// A glyph on a terminal without UTF-8: printable ASCII as itself, line and
// block glyphs as the terminal's line-drawing set (ch is then the VT100
// alternate-character letter that curses' ACS table is indexed by: 'l' for
// the upper-left corner, 'q' for the horizontal line, ...), the rest as '?'.
struct FallbackGlyph {
  bool lineDrawing = false;
  char ch = '?';
  friend bool operator==(const FallbackGlyph&, const FallbackGlyph&) = default;
};
FallbackGlyph fallbackGlyph(uint8_t code);

// The plain ASCII that stands for a line-drawing letter on a terminal whose
// line-drawing set lacks it (curses' own defaults: '+' for corners, ...).
char asciiForLineDrawing(char letter);

}  // namespace okq
