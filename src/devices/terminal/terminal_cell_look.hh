// How one cell is drawn on a given terminal: its colours, attributes and
// glyph. The live frame (through curses) and the last frame (written with
// terminfo once curses has left) both ask this, so the two cannot differ.
#pragma once

#include <optional>

#include "console/text_screen.hh"
#include "devices/terminal/terminal_colours.hh"

namespace okq {

enum class GlyphForm {
  Unicode,      // glyph is a code point, for a UTF-8 terminal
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
// show that colour as a background.
CellLook cellLook(ColourDepth depth, bool utf8, const Cell& cell, bool glyphShown);

}  // namespace okq
