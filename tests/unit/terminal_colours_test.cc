// The terminal device's colour choices and its glyphs for terminals without
// UTF-8. Expected palette entries are worked out by hand from the xterm
// palette's definition (cube levels 0, 95, 135, 175, 215, 255; greys 8 + 10k).
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "console/terminal_colours.hh"

namespace okq {
namespace {

TEST(TerminalColours, EachCgaColourTakesTheNearestFixedPaletteEntry) {
  // 7 (170,170,170) is nearer grey 168 than cube 175; 8 (85,85,85) nearer grey 88.
  constexpr std::array<int, 16> kExpected = {16,  19,  34,  37,  124, 127, 130, 248,
                                             240, 63,  83,  87,  203, 207, 227, 231};
  for (int colour = 0; colour < 16; ++colour) {
    EXPECT_EQ(nearestXterm256(cgaRgb(colour)), kExpected[colour]) << "CGA colour " << colour;
  }
}

TEST(TerminalColours, EveryFixedPaletteEntryIsItsOwnNearest) {
  // Catches a cube or ramp laid out wrongly: no two entries share a colour.
  for (int index = 16; index < 256; ++index) {
    EXPECT_EQ(nearestXterm256(xterm256Rgb(index)), index) << "entry " << index;
  }
  const Rgb red = xterm256Rgb(196);
  EXPECT_EQ(red.red, 255);
  EXPECT_EQ(red.green, 0);
  EXPECT_EQ(red.blue, 0);
  EXPECT_EQ(xterm256Rgb(255).green, 238);
}

TEST(TerminalColours, CgaNumbersBecomeAnsiNumbers) {
  constexpr std::array<int, 16> kAnsi = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  for (int colour = 0; colour < 16; ++colour) EXPECT_EQ(cgaToAnsi(colour), kAnsi[colour]) << colour;
}

// A full block becomes a blank on its colour wherever that colour can be a
// background: every colour on 256 and 16 colours, the dark ones on eight.
TEST(TerminalColours, AFullBlockIsDrawnAsItsColourAsBackgroundWhereTheTerminalCan) {
  struct Case {
    ColourDepth depth;
    int colour;
    std::optional<TerminalColour> drawn;
  };
  const Case cases[] = {
      {ColourDepth::Palette256, 1, TerminalColour{19, 19, false}},
      {ColourDepth::Palette256, 11, TerminalColour{87, 87, false}},
      {ColourDepth::Palette256, 0, TerminalColour{16, 16, false}},
      {ColourDepth::Sixteen, 1, TerminalColour{4, 4, false}},
      {ColourDepth::Sixteen, 14, TerminalColour{11, 11, false}},
      {ColourDepth::Eight, 1, TerminalColour{4, 4, false}},
      {ColourDepth::Eight, 6, TerminalColour{3, 3, false}},
      {ColourDepth::Eight, 9, std::nullopt},
      {ColourDepth::Eight, 15, std::nullopt},
      {ColourDepth::None, 1, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.depth)) + " colour " + std::to_string(c.colour));
    EXPECT_EQ(fullBlockAsBackground(c.depth, c.colour), c.drawn);
  }
}

TEST(TerminalColours, DepthFollowsTheColourCount) {
  EXPECT_EQ(colourDepthFor(0), ColourDepth::None);
  EXPECT_EQ(colourDepthFor(8), ColourDepth::Eight);
  EXPECT_EQ(colourDepthFor(16), ColourDepth::Sixteen);
  EXPECT_EQ(colourDepthFor(88), ColourDepth::Sixteen);  // its upper entries are not xterm's
  EXPECT_EQ(colourDepthFor(256), ColourDepth::Palette256);
  EXPECT_EQ(colourDepthFor(0x1000000), ColourDepth::Eight);  // direct colour numbers RGB values
}

TEST(TerminalColours, YellowOnBlueAtEachDepth) {
  EXPECT_EQ(terminalColour(ColourDepth::Palette256, 14, 1), (TerminalColour{227, 19, false}));
  EXPECT_EQ(terminalColour(ColourDepth::Sixteen, 14, 1), (TerminalColour{11, 4, false}));
  // Eight colours: bright yellow is brown (ANSI yellow) drawn bold.
  EXPECT_EQ(terminalColour(ColourDepth::Eight, 14, 1), (TerminalColour{3, 4, true}));
  EXPECT_EQ(terminalColour(ColourDepth::Eight, 6, 4), (TerminalColour{3, 1, false}));
  EXPECT_EQ(terminalColour(ColourDepth::Eight, 8, 0), (TerminalColour{0, 0, true}));
}

TEST(TerminalFallbackGlyphs, BoxDrawingBecomesTheLineDrawingSet) {
  struct Case {
    uint8_t code;
    char letter;
  };
  // A double frame with its joints, a single one, and mixed corners.
  constexpr Case kCases[] = {
      {0xC9, 'l'}, {0xCD, 'q'}, {0xBB, 'k'}, {0xBA, 'x'}, {0xC8, 'm'}, {0xBC, 'j'},
      {0xCC, 't'}, {0xB9, 'u'}, {0xCB, 'w'}, {0xCA, 'v'}, {0xCE, 'n'},
      {0xDA, 'l'}, {0xC4, 'q'}, {0xBF, 'k'}, {0xB3, 'x'}, {0xC0, 'm'}, {0xD9, 'j'},
      {0xC3, 't'}, {0xB4, 'u'}, {0xC2, 'w'}, {0xC1, 'v'}, {0xC5, 'n'},
      {0xD5, 'l'}, {0xD6, 'l'}, {0xB8, 'k'}, {0xB7, 'k'}, {0xBD, 'j'}, {0xD4, 'm'},
      {0xD8, 'n'}, {0xD7, 'n'},
      {0xB0, 'a'}, {0xB1, 'a'}, {0xB2, 'a'}, {0xDB, '0'}, {0xDC, '0'}, {0xDF, '0'},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(fallbackGlyph(c.code), (FallbackGlyph{true, c.letter})) << "code " << int(c.code);
  }
}

TEST(TerminalFallbackGlyphs, AsciiStaysAndTheRestIsAQuestionMark) {
  EXPECT_EQ(fallbackGlyph('A'), (FallbackGlyph{false, 'A'}));
  EXPECT_EQ(fallbackGlyph('~'), (FallbackGlyph{false, '~'}));
  EXPECT_EQ(fallbackGlyph(' '), (FallbackGlyph{false, ' '}));
  EXPECT_EQ(fallbackGlyph(0x00), (FallbackGlyph{false, ' '}));  // shows blank on the PC
  EXPECT_EQ(fallbackGlyph(0xFF), (FallbackGlyph{false, ' '}));  // no-break space
  EXPECT_EQ(fallbackGlyph(0x01), (FallbackGlyph{false, '?'}));  // smiling face
  EXPECT_EQ(fallbackGlyph(0x82), (FallbackGlyph{false, '?'}));  // e acute
  EXPECT_EQ(fallbackGlyph(0x7F), (FallbackGlyph{false, '?'}));  // house
}

TEST(TerminalFallbackGlyphs, LineDrawingWithoutTheSignFallsBackToAscii) {
  EXPECT_EQ(asciiForLineDrawing('l'), '+');
  EXPECT_EQ(asciiForLineDrawing('n'), '+');
  EXPECT_EQ(asciiForLineDrawing('q'), '-');
  EXPECT_EQ(asciiForLineDrawing('x'), '|');
  EXPECT_EQ(asciiForLineDrawing('0'), '#');
  EXPECT_EQ(asciiForLineDrawing('a'), ':');
}

}  // namespace
}  // namespace okq
