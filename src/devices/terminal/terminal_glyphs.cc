// The line-drawing fallback. The VT100 set has only single lines, so a double
// or mixed line glyph is drawn as the single line with the same arms; shades
// become the stipple and the solid blocks (whole, half, small square) the
// full block, the nearest that set has.
#include "devices/terminal/terminal_glyphs.hh"

#include <array>

namespace okq {
namespace {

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
