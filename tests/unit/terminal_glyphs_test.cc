// The terminal device's glyphs for terminals without UTF-8.
#include <gtest/gtest.h>

#include <cstdint>

#include "devices/terminal/terminal_glyphs.hh"

namespace okq {
namespace {

// A PC code can pass through two steps on its way to a terminal without UTF-8, and each is tested
// alone. fallbackGlyph gives a character and a flag that says whether it is a letter of the line
// drawing set; asciiForLineDrawing turns such a letter into plain ASCII for a terminal that lacks
// the sign. So 0xC9 becomes 'l' and then, where needed, '+'.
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
    // The cast makes the message show a number; a uint8_t would print as a character.
    EXPECT_EQ(fallbackGlyph(c.code), (FallbackGlyph{true, c.letter})) << "code " << int(c.code);
  }
}

// Space and '~' are the two ends of printable ASCII, and 0x7F, one past it, already gives '?'.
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

// Corners and crossings both end as '+', so a frame keeps its outline but not its joints.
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
