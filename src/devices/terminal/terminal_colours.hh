// How the sixteen CGA colours are shown on a given terminal. Pure tables and
// arithmetic, no curses: the terminal device asks these once per colour pair.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace okq {

struct Rgb {
  int red = 0;
  int green = 0;
  int blue = 0;
};

// The CGA palette, 0-15 (brown is the CGA's dark yellow with halved green).
Rgb cgaRgb(int colour);

// The entry of the fixed xterm 256-colour palette (16-255: the 6x6x6 cube and
// the grey ramp) nearest to a colour, by squared distance in RGB. 0-15 are
// left out: they follow the terminal's colour theme.
int nearestXterm256(Rgb colour);
Rgb xterm256Rgb(int index);  // for 16-255

// The ANSI colour number (0 black, 1 red, 2 green, 3 yellow, 4 blue, ...) of a
// CGA colour, brights 8 up; the CGA counts blue as 1 and red as 4.
int cgaToAnsi(int colour);

enum class ColourDepth { None, Eight, Sixteen, Palette256 };

// What a terminal that reports this many colours gets: the fixed 256-colour
// palette only when it has exactly that palette (88-colour and direct-colour
// terminals number their colours differently), else the ANSI colours.
ColourDepth colourDepthFor(int colours);

// Where terminfo gives fewer colours than the terminal may have (Debian's
// xterm and mlterm start with TERM=xterm, 8 colours), the terminal is asked
// itself: for the last entry of a 256-colour palette (OSC 4 ; 255 ; ?),
// which xterm answers by default; for terminfo's `colors` (XTGETTCAP), which
// xterm answers where its allowTcapOps is set, and mlterm; then for the
// primary device attributes, which nearly every terminal answers, and after
// the others, so that a terminal that knows neither question is told apart
// without waiting for the timeout. A terminal that knows none passes over
// them all: they are two control strings and a control sequence.
inline constexpr std::string_view kColoursQuery =
    "\x1b]4;255;?\x1b\\"
    "\x1bP+q636f6c6f7273\x1b\\"
    "\x1b[c";

// What the answers to kColoursQuery said so far, the terminal's reports
// taken in as they come.
struct ColoursAnswer {
  // The number the terminal gave, or 256 where it has the palette's last entry.
  std::optional<int> colours;
  bool ended = false;  // it has said all it will: its number or its attributes
  void take(const std::vector<std::string>& reports);
};

// A cell's colours as the terminal's colour numbers; on an 8-colour terminal
// a bright foreground is its base colour drawn bold.
struct TerminalColour {
  int foreground = 7;
  int background = 0;
  bool bold = false;
  friend bool operator==(const TerminalColour&, const TerminalColour&) = default;
};
TerminalColour terminalColour(ColourDepth depth, int cgaForeground, int cgaBackground);

// The full block (CP437 219) in a colour, drawn as a blank on that colour as
// background: a font's block glyph need not fill its cell, and a row of them
// then shows thin gaps, while a background always fills it. Where the
// terminal cannot show the colour as a background (none at all, or a bright
// one among eight colours), nothing: the glyph is drawn.
std::optional<TerminalColour> fullBlockAsBackground(ColourDepth depth, int cgaColour);
inline constexpr uint8_t kFullBlock = 219;

}  // namespace okq
