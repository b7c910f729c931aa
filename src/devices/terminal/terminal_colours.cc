// The colour arithmetic: the CGA palette, the xterm palette's nearest entries
// and the ANSI numbering.
#include "devices/terminal/terminal_colours.hh"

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

// The steps are uneven, 95 and then 40 at a time, so a cube coordinate is looked up here and not
// multiplied out.
constexpr std::array<int, 6> kCubeLevels = {0, 95, 135, 175, 215, 255};

// Swaps the blue bit (1) with the red bit (4) and leaves green (2) alone: CGA 6 becomes ANSI 3.
constexpr std::array<int, 8> kCgaToAnsi = {0, 4, 2, 6, 1, 5, 3, 7};

// XTGETTCAP's answer names the capability and gives its value in hex: ESC P
// 1 + r NAME = VALUE ST, or ESC P 0 + r NAME ST for one it does not have.
constexpr std::string_view kCapabilityAnswer = "\x1bP1+r636f6c6f7273=";
constexpr std::string_view kLastPaletteEntry = "\x1b]4;255;rgb:";
constexpr std::string_view kStringTerminator = "\x1b\\";

// A number in decimal digits written in hex ("323536" for 256); none where
// it is not one or is far past any palette.
std::optional<int> hexDecimal(std::string_view hex) {
  if (hex.empty() || hex.size() % 2 != 0 || hex.size() > 16) return std::nullopt;
  int value = 0;
  for (size_t i = 0; i < hex.size(); i += 2) {
    if (hex[i] != '3' || hex[i + 1] < '0' || hex[i + 1] > '9') return std::nullopt;
    value = value * 10 + (hex[i + 1] - '0');
  }
  return value;
}

bool startsWithIgnoringCase(std::string_view text, std::string_view start) {
  if (text.size() < start.size()) return false;
  for (size_t i = 0; i < start.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(text[i]) != lower(start[i])) return false;
  }
  return true;
}

// No square root is taken, since only the order of distances matters; the largest, 3 * 255 * 255,
// fits an int.
int squaredDistance(Rgb a, Rgb b) {
  const int r = a.red - b.red;
  const int g = a.green - b.green;
  const int bl = a.blue - b.blue;
  return r * r + g * g + bl * bl;
}

// The nearest palette entry of each CGA colour, worked out once: cells ask
// for it as they are drawn.
int cgaToXterm256(int colour) {
  static const std::array<int, 16> kNearest = [] {
    std::array<int, 16> nearest{};
    for (int c = 0; c < 16; ++c) nearest[c] = nearestXterm256(cgaRgb(c));
    return nearest;
  }();
  return kNearest[colour & 15];
}

}  // namespace

// The mask keeps the lookup inside the table, so 16 wraps round to 0.
Rgb cgaRgb(int colour) { return kCga[colour & 15]; }

void ColoursAnswer::take(const std::vector<std::string>& reports) {
  for (std::string_view report : reports) {
    const bool terminated = report.ends_with(kStringTerminator);
    if (terminated && startsWithIgnoringCase(report, kCapabilityAnswer)) {
      report.remove_prefix(kCapabilityAnswer.size());
      report.remove_suffix(kStringTerminator.size());
      colours = hexDecimal(report);
      ended = true;
    } else if (report.starts_with(kLastPaletteEntry)) {
      if (!colours) colours = 256;
    } else if (report.starts_with("\x1b[?") && report.ends_with('c')) {
      ended = true;  // the attributes come after the answers to the other questions
    }
  }
}

Rgb xterm256Rgb(int index) {
  if (index >= 232) {
    const int level = 8 + 10 * (index - 232);
    return {level, level, level};
  }
  // Red counts in 36s, green in 6s and blue in ones: index 130 gives 114, so levels 3, 1 and 0,
  // which is {175, 95, 0}. An index below 16 would go negative and read outside the table.
  const int cube = index - 16;
  return {kCubeLevels[cube / 36], kCubeLevels[(cube / 6) % 6], kCubeLevels[cube % 6]};
}

int nearestXterm256(Rgb colour) {
  int best = 16;
  int bestDistance = std::numeric_limits<int>::max();
  for (int index = 16; index < 256; ++index) {
    const int distance = squaredDistance(colour, xterm256Rgb(index));
    // Strictly less, so the lowest index wins a tie.
    if (distance < bestDistance) {
      best = index;
      bestDistance = distance;
    }
  }
  return best;
}

// The bright bit passes through unchanged: CGA 9 becomes 4 + 8 = 12.
int cgaToAnsi(int colour) { return kCgaToAnsi[colour & 7] + (colour & 8); }

ColourDepth colourDepthFor(int colours) {
  if (colours == 256) return ColourDepth::Palette256;
  // An 88-colour terminal lands here, while one with more than 256 colours falls through to Eight.
  if (colours >= 16 && colours < 256) return ColourDepth::Sixteen;
  if (colours >= 8) return ColourDepth::Eight;
  return ColourDepth::None;
}

TerminalColour terminalColour(ColourDepth depth, int cgaForeground, int cgaBackground) {
  switch (depth) {
    case ColourDepth::Palette256:
      return {cgaToXterm256(cgaForeground), cgaToXterm256(cgaBackground), false};
    case ColourDepth::Sixteen:
      // The background loses its bright bit, so 12 is shown as 4, ANSI 1; fullBlockAsBackground
      // keeps it at this depth.
      return {cgaToAnsi(cgaForeground), cgaToAnsi(cgaBackground & 7), false};
    case ColourDepth::Eight:
      return {cgaToAnsi(cgaForeground & 7), cgaToAnsi(cgaBackground & 7), (cgaForeground & 8) != 0};
    case ColourDepth::None:
      break;
  }
  // Without colour the numbers are fixed and only the foreground's brightness survives, as bold.
  return {7, 0, (cgaForeground & 8) != 0};
}

std::optional<TerminalColour> fullBlockAsBackground(ColourDepth depth, int cgaColour) {
  switch (depth) {
    case ColourDepth::Palette256: {
      const int index = cgaToXterm256(cgaColour);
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

}  // namespace okq
