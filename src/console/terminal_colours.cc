// The colour arithmetic and the line-drawing fallback. The VT100 set has only
// single lines, so a double or mixed line glyph is drawn as the single line
// with the same arms; shades become the stipple and the solid blocks (whole,
// half, small square) the full block, the nearest that set has.
#include "console/terminal_colours.hh"

#include <array>
#include <limits>

namespace okq {
namespace {

constexpr std::array<Rgb, 16> kCga = {{
    {0, 0, 0},       {0, 0, 170},    {0, 170, 0},    {0, 170, 170},
    {170, 0, 0},     {170, 0, 170},  {170, 85, 0},   {170, 170, 170},
    {85, 85, 85},    {85, 85, 255},  {85, 255, 85},  {85, 255, 255},
    {255, 85, 85},   {255, 85, 255}, {255, 255, 85}, {255, 255, 255},
}};

constexpr std::array<int, 6> kCubeLevels = {0, 95, 135, 175, 215, 255};

constexpr std::array<int, 8> kCgaToAnsi = {0, 4, 2, 6, 1, 5, 3, 7};

int squaredDistance(Rgb a, Rgb b) {
  const int r = a.red - b.red;
  const int g = a.green - b.green;
  const int bl = a.blue - b.blue;
  return r * r + g * g + bl * bl;
}

// The arms of a box-drawing glyph: which cell edges its lines reach.
enum Arm : uint8_t { kUp = 1, kDown = 2, kLeft = 4, kRight = 8 };

// CP437 0xB3-0xDA in order.
constexpr std::array<uint8_t, 0xDA - 0xB3 + 1> kBoxArms = {
    kUp | kDown,                   // B3 single vertical
    kUp | kDown | kLeft,           // B4
    kUp | kDown | kLeft,           // B5
    kUp | kDown | kLeft,           // B6
    kDown | kLeft,                 // B7
    kDown | kLeft,                 // B8
    kUp | kDown | kLeft,           // B9
    kUp | kDown,                   // BA double vertical
    kDown | kLeft,                 // BB
    kUp | kLeft,                   // BC
    kUp | kLeft,                   // BD
    kUp | kLeft,                   // BE
    kDown | kLeft,                 // BF
    kUp | kRight,                  // C0
    kUp | kLeft | kRight,          // C1
    kDown | kLeft | kRight,        // C2
    kUp | kDown | kRight,          // C3
    kLeft | kRight,                // C4 single horizontal
    kUp | kDown | kLeft | kRight,  // C5
    kUp | kDown | kRight,          // C6
    kUp | kDown | kRight,          // C7
    kUp | kRight,                  // C8
    kDown | kRight,                // C9
    kUp | kLeft | kRight,          // CA
    kDown | kLeft | kRight,        // CB
    kUp | kDown | kRight,          // CC
    kLeft | kRight,                // CD double horizontal
    kUp | kDown | kLeft | kRight,  // CE
    kUp | kLeft | kRight,          // CF
    kUp | kLeft | kRight,          // D0
    kDown | kLeft | kRight,        // D1
    kDown | kLeft | kRight,        // D2
    kUp | kRight,                  // D3
    kUp | kRight,                  // D4
    kDown | kRight,                // D5
    kDown | kRight,                // D6
    kUp | kDown | kLeft | kRight,  // D7
    kUp | kDown | kLeft | kRight,  // D8
    kUp | kLeft,                   // D9
    kDown | kRight,                // DA
};

char acsForArms(uint8_t arms) {
  switch (arms) {
    case kUp | kDown: return 'x';
    case kLeft | kRight: return 'q';
    case kDown | kRight: return 'l';
    case kDown | kLeft: return 'k';
    case kUp | kRight: return 'm';
    case kUp | kLeft: return 'j';
    case kUp | kDown | kRight: return 't';
    case kUp | kDown | kLeft: return 'u';
    case kDown | kLeft | kRight: return 'w';
    case kUp | kLeft | kRight: return 'v';
    default: return 'n';
  }
}

// Other glyphs the VT100 set has a sign for.
char acsForSymbol(uint8_t code) {
  switch (code) {
    case 0xB0: case 0xB1: case 0xB2: return 'a';                      // shades
    case 0xDB: case 0xDC: case 0xDD: case 0xDE: case 0xDF: case 0xFE:  // blocks
      return '0';
    case 0x04: return '`';                      // diamond
    case 0x07: case 0xF9: case 0xFA: return '~';  // bullets
    case 0xF8: return 'f';                      // degree
    case 0xF1: return 'g';                      // plus-minus
    case 0xF3: return 'y';                      // less or equal
    case 0xF2: return 'z';                      // greater or equal
    case 0xE3: return '{';                      // pi
    case 0x9C: return '}';                      // pound sign
    case 0x18: case 0x1E: return '-';           // up arrow, up triangle
    case 0x19: case 0x1F: return '.';           // down
    case 0x1A: case 0x10: return '+';           // right
    case 0x1B: case 0x11: return ',';           // left
    default: return 0;
  }
}

}  // namespace

Rgb cgaRgb(int colour) { return kCga[colour & 15]; }

Rgb xterm256Rgb(int index) {
  if (index >= 232) {
    const int level = 8 + 10 * (index - 232);
    return {level, level, level};
  }
  const int cube = index - 16;
  return {kCubeLevels[cube / 36], kCubeLevels[(cube / 6) % 6], kCubeLevels[cube % 6]};
}

int nearestXterm256(Rgb colour) {
  int best = 16;
  int bestDistance = std::numeric_limits<int>::max();
  for (int index = 16; index < 256; ++index) {
    const int distance = squaredDistance(colour, xterm256Rgb(index));
    if (distance < bestDistance) {
      best = index;
      bestDistance = distance;
    }
  }
  return best;
}

int cgaToAnsi(int colour) { return kCgaToAnsi[colour & 7] + (colour & 8); }

ColourDepth colourDepthFor(int colours) {
  if (colours == 256) return ColourDepth::Palette256;
  if (colours >= 16 && colours < 256) return ColourDepth::Sixteen;
  if (colours >= 8) return ColourDepth::Eight;
  return ColourDepth::None;
}

TerminalColour terminalColour(ColourDepth depth, int cgaForeground, int cgaBackground) {
  // The tables are small and asked once per pair; a cache would buy nothing.
  switch (depth) {
    case ColourDepth::Palette256:
      return {nearestXterm256(cgaRgb(cgaForeground)), nearestXterm256(cgaRgb(cgaBackground)), false};
    case ColourDepth::Sixteen:
      return {cgaToAnsi(cgaForeground), cgaToAnsi(cgaBackground & 7), false};
    case ColourDepth::Eight:
      return {cgaToAnsi(cgaForeground & 7), cgaToAnsi(cgaBackground & 7), (cgaForeground & 8) != 0};
    case ColourDepth::None:
      break;
  }
  return {7, 0, (cgaForeground & 8) != 0};
}

std::optional<TerminalColour> fullBlockAsBackground(ColourDepth depth, int cgaColour) {
  switch (depth) {
    case ColourDepth::Palette256: {
      const int index = nearestXterm256(cgaRgb(cgaColour));
      return TerminalColour{index, index, false};
    }
    case ColourDepth::Sixteen:
      return TerminalColour{cgaToAnsi(cgaColour), cgaToAnsi(cgaColour), false};
    case ColourDepth::Eight:
      if (cgaColour >= 8) return std::nullopt;
      return TerminalColour{cgaToAnsi(cgaColour), cgaToAnsi(cgaColour), false};
    case ColourDepth::None:
      break;
  }
  return std::nullopt;
}

FallbackGlyph fallbackGlyph(uint8_t code) {
  if (code >= 0x20 && code < 0x7F) return {false, static_cast<char>(code)};
  if (code == 0x00 || code == 0xFF) return {false, ' '};  // blank and no-break space
  if (code >= 0xB3 && code <= 0xDA) return {true, acsForArms(kBoxArms[code - 0xB3])};
  if (const char acs = acsForSymbol(code)) return {true, acs};
  return {false, '?'};
}

char asciiForLineDrawing(char letter) {
  switch (letter) {
    case 'q': return '-';
    case 'x': return '|';
    case 'a': return ':';
    case '0': case 'g': case 'h': return '#';
    case 'f': return '\'';
    case '~': return 'o';
    case ',': case 'y': return '<';
    case '+': case 'z': return '>';
    case '.': return 'v';
    case '-': return '^';
    case '{': return '*';
    case '}': return 'f';
    default: return '+';  // corners, tees, the crossing, the diamond
  }
}

}  // namespace okq
