// The terminal device's colour choices. Expected palette entries are worked out by hand from the xterm
// palette's definition (cube levels 0, 95, 135, 175, 215, 255; greys 8 + 10k).
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "devices/terminal/terminal_colours.hh"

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

// The terminal's answers to the colours question, as xterm sends them, taken in as they come.
TEST(TerminalColours, WhatTheTerminalsAnswersSay) {
  struct Case {
    const char* what;
    std::vector<std::string> reports;
    std::optional<int> colours;
    bool ended;
  };
  const std::string palette = "\x1b]4;255;rgb:eeee/eeee/eeee\x1b\\";
  const std::string attributes = "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c";
  const Case cases[] = {
      {"xterm by default: the palette, then the attributes", {palette, attributes}, 256, true},
      {"xterm with allowTcapOps", {palette, "\x1bP1+r636f6c6f7273=323536\x1b\\"}, 256, true},
      {"the name in capitals", {"\x1bP1+r636F6C6F7273=3838\x1b\\"}, 88, true},
      {"the capability refused, then the attributes", {"\x1bP0+r636f6c6f7273\x1b\\", attributes}, std::nullopt, true},
      {"the attributes alone", {attributes}, std::nullopt, true},
      {"the palette alone so far", {palette}, 256, false},
      {"a number that is not one", {"\x1bP1+r636f6c6f7273=3x\x1b\\"}, std::nullopt, true},
      {"another entry of the palette", {"\x1b]4;15;rgb:ffff/ffff/ffff\a"}, std::nullopt, false},
      {"nothing", {}, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ColoursAnswer answer;
    for (const std::string& report : c.reports) answer.take({report});
    EXPECT_EQ(answer.colours, c.colours);
    EXPECT_EQ(answer.ended, c.ended);
  }
}

}  // namespace
}  // namespace okq
