// One cell's look on each kind of terminal: the colours from the CGA and
// xterm palettes (worked out by hand as in the colour tests), the attributes,
// and the glyph in the form the terminal can show.
#include <gtest/gtest.h>

#include <optional>

#include "devices/terminal/terminal_cell_look.hh"

namespace okq {
namespace {

// Each row gives a depth, a glyph set, a cell and a blink phase, and the whole look expected from
// them. Rows share a few cells, so that one cell can be followed from depth to depth.
TEST(TerminalCellLook, ColoursAttributesAndGlyphAtEachDepth) {
  // A Latin-1 locale's set has é (130) and £ (156), not the box's double corner.
  GlyphSet latin1;
  latin1.set(0x82).set(0x9C);
  struct Case {
    const char* what;
    ColourDepth depth;
    std::optional<GlyphSet> shown;  // none: every glyph (UTF-8)
    Cell cell;
    // The blink phase; false is the half in which a blinking cell shows only its background, as a
    // space with the colours unchanged.
    bool glyphShown;
    CellLook look;
  };
  // The two numbers are CGA colours, foreground then background. CGA has blue in bit 0 and red in
  // bit 2, terminals the reverse, so 14 (8+4+2) becomes 11 (8+2+1) and 1 becomes 4. With 8 colours
  // the bright bit turns into bold, leaving 3. In the 256-colour palette FFFF55 is nearest to 227
  // (FFFF5F) and 0000AA to 19 (0000AF).
  const Cell yellowOnBlue{'A', 14, 1, false};
  const Cell blinking{'A', 14, 1, true};
  // A full block hides its background, so it can be drawn as a space whose background takes the
  // foreground's colour: 19 on 19, or 4 on 4. Blinking off, the cell's own background must show
  // instead: grey AAAAAA, nearest to 248 (A8A8A8).
  const Cell blueBlock{kFullBlock, 1, 7, false};
  // Bright blue is 4 plus bold on 8 colours, and bold does not reach the background, so a space
  // would lose the brightness and the block has to stay a glyph.
  const Cell brightBlock{kFullBlock, 9, 0, false};
  const Cell doubleCorner{0xC9, 15, 1, false};
  const Case cases[] = {
      {"256 colours", ColourDepth::Palette256, std::nullopt, yellowOnBlue, true,
       {TerminalColour{227, 19, false}, false, false, GlyphForm::Unicode, U'A'}},
      {"16 colours", ColourDepth::Sixteen, std::nullopt, yellowOnBlue, true,
       {TerminalColour{11, 4, false}, false, false, GlyphForm::Unicode, U'A'}},
      {"8 colours: bright is bold", ColourDepth::Eight, std::nullopt, yellowOnBlue, true,
       {TerminalColour{3, 4, false}, true, false, GlyphForm::Unicode, U'A'}},
      {"no colour: bold and reverse", ColourDepth::None, std::nullopt, yellowOnBlue, true,
       {std::nullopt, true, true, GlyphForm::Unicode, U'A'}},
      {"no colour: grey on black is plain", ColourDepth::None, std::nullopt, Cell{'A', 7, 0, false}, true,
       {std::nullopt, false, false, GlyphForm::Unicode, U'A'}},
      {"blink on", ColourDepth::Sixteen, std::nullopt, blinking, true,
       {TerminalColour{11, 4, false}, false, false, GlyphForm::Unicode, U'A'}},
      {"blink off shows the background", ColourDepth::Sixteen, std::nullopt, blinking, false,
       {TerminalColour{11, 4, false}, false, false, GlyphForm::Unicode, U' '}},
      {"block on 256 colours", ColourDepth::Palette256, std::nullopt, blueBlock, true,
       {TerminalColour{19, 19, false}, false, false, GlyphForm::Unicode, U' '}},
      {"block on 16 colours", ColourDepth::Sixteen, std::nullopt, blueBlock, true,
       {TerminalColour{4, 4, false}, false, false, GlyphForm::Unicode, U' '}},
      {"block without UTF-8", ColourDepth::Eight, GlyphSet{}, blueBlock, true,
       {TerminalColour{4, 4, false}, false, false, GlyphForm::Ascii, U' '}},
      {"bright block on 8 colours stays a glyph", ColourDepth::Eight, std::nullopt, brightBlock, true,
       {TerminalColour{4, 0, false}, true, false, GlyphForm::Unicode, U'\u2588'}},
      {"bright block on 8 colours without UTF-8", ColourDepth::Eight, GlyphSet{}, brightBlock, true,
       {TerminalColour{4, 0, false}, true, false, GlyphForm::LineDrawing, U'0'}},
      {"block without colour stays a glyph", ColourDepth::None, std::nullopt, blueBlock, true,
       {std::nullopt, false, true, GlyphForm::Unicode, U'\u2588'}},
      {"block blinking off is the cell's background", ColourDepth::Palette256, std::nullopt,
       Cell{kFullBlock, 1, 7, true}, false,
       {TerminalColour{19, 248, false}, false, false, GlyphForm::Unicode, U' '}},
      {"double corner in UTF-8", ColourDepth::Sixteen, std::nullopt, doubleCorner, true,
       {TerminalColour{15, 4, false}, false, false, GlyphForm::Unicode, U'\u2554'}},
      {"double corner without UTF-8", ColourDepth::Sixteen, GlyphSet{}, doubleCorner, true,
       {TerminalColour{15, 4, false}, false, false, GlyphForm::LineDrawing, U'l'}},
      {"ASCII without UTF-8", ColourDepth::Eight, GlyphSet{}, yellowOnBlue, true,
       {TerminalColour{3, 4, false}, true, false, GlyphForm::Ascii, U'A'}},
      {"no sign without UTF-8", ColourDepth::None, GlyphSet{}, Cell{0x82, 7, 0, false}, true,
       {std::nullopt, false, false, GlyphForm::Ascii, U'?'}},
      {"a letter the locale's set has", ColourDepth::Eight, latin1, Cell{0x82, 7, 0, false}, true,
       {TerminalColour{7, 0, false}, false, false, GlyphForm::Unicode, U'\u00e9'}},
      {"the pound sign the locale's set has", ColourDepth::Eight, latin1, Cell{0x9C, 7, 0, false}, true,
       {TerminalColour{7, 0, false}, false, false, GlyphForm::Unicode, U'\u00a3'}},
      {"a double corner it lacks", ColourDepth::Sixteen, latin1, doubleCorner, true,
       {TerminalColour{15, 4, false}, false, false, GlyphForm::LineDrawing, U'l'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // No set in a row means all glyphs can be shown, whereas an empty GlyphSet{} means none can;
    // swapping the two would turn the UTF-8 rows into fallback rows.
    const CellLook look = cellLook(c.depth, c.shown ? *c.shown : GlyphSet().set(), c.cell, c.glyphShown);
    // Without colour the expected value is an empty optional, which differs from every real colour
    // pair, black on black included.
    EXPECT_EQ(look.colour, c.look.colour);
    EXPECT_EQ(look.bold, c.look.bold);
    EXPECT_EQ(look.reverse, c.look.reverse);
    EXPECT_EQ(look.form, c.look.form);
    // Compared as integers, so a mismatch is reported as code point numbers.
    EXPECT_EQ(static_cast<int>(look.glyph), static_cast<int>(c.look.glyph));
  }
}

}  // namespace
}  // namespace okq
