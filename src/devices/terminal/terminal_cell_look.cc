// A cell's look: its colours first (the full block may take its colour as the
// background), then its glyph in the form the terminal can show.
#include "devices/terminal/terminal_cell_look.hh"

#include "console/cp437.hh"
#include "devices/terminal/terminal_glyphs.hh"

namespace okq {
namespace {

void setColours(CellLook& look, ColourDepth depth, int foreground, int background) {
  if (depth == ColourDepth::None) {
    look.bold = foreground >= 8;
    look.reverse = background != 0;
    return;
  }
  TerminalColour colour = terminalColour(depth, foreground, background);
  look.bold = colour.bold;
  colour.bold = false;
  look.colour = colour;
}

void setGlyph(CellLook& look, const GlyphSet& shown, uint8_t code) {
  if (shown.test(code)) {
    look.form = GlyphForm::Unicode;
    look.glyph = cp437ToUnicode(code);
    return;
  }
  const FallbackGlyph glyph = fallbackGlyph(code);
  look.form = glyph.lineDrawing ? GlyphForm::LineDrawing : GlyphForm::Ascii;
  look.glyph = static_cast<unsigned char>(glyph.ch);
}

}  // namespace

CellLook cellLook(ColourDepth depth, const GlyphSet& shown, const Cell& cell, bool glyphShown) {
  const int foreground = cell.foreground & 15;
  const int background = cell.background & 7;
  uint8_t code = glyphShown ? cell.code : ' ';
  CellLook look;
  if (code == kFullBlock) {
    if (const auto block = fullBlockAsBackground(depth, foreground)) {
      look.colour = *block;
      code = ' ';
    }
  }
  if (!look.colour) setColours(look, depth, foreground, background);
  setGlyph(look, shown, code);
  return look;
}

}  // namespace okq
