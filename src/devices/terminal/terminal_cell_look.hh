// How one cell is drawn on a given terminal: its colours, attributes and
// glyph. The live frame (through curses) and the last frame (written with
// terminfo once curses has left) both ask this, so the two cannot differ.
#pragma once

#include <bitset>
#include <optional>

#include "console/text_screen.hh"
#include "devices/terminal/terminal_colours.hh"

namespace okq {

// The CP437 codes that a terminal's character set shows as their own glyph.
using GlyphSet = std::bitset<256>;

enum class GlyphForm {
  Unicode,      // glyph is a code point, which the terminal's character set has
  Ascii,        // glyph is a plain character
  LineDrawing,  // glyph is the VT100 line-drawing letter (see FallbackGlyph)
};

struct CellLook {
  // The terminal's colour numbers (bold left to the attribute below); none on
  // a terminal without colour, which keeps its own.
  std::optional<TerminalColour> colour;
  bool bold = false;
  bool reverse = false;  // without colour: a cell with a background
  GlyphForm form = GlyphForm::Ascii;
  char32_t glyph = U' ';
};

// A blinking cell in its off phase (glyphShown false) shows only its
// background; a full block is a blank on its colour where the terminal can
// show that colour as a background. A glyph outside `shown` is drawn in the
// terminal's line-drawing set or in ASCII.
CellLook cellLook(ColourDepth depth, const GlyphSet& shown, const Cell& cell, bool glyphShown);

}  // namespace okq
