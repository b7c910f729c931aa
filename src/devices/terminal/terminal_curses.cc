// Colour pairs are taken as cells first need them, keyed by the terminal's
// colour numbers, so an 8-colour terminal's 64 pairs cover every cell: pair 0
// is made CGA light grey on black with assume_default_colors, so no cell is
// ever drawn in the terminal's own default colours.
#include "devices/terminal/terminal_curses.hh"

#include <curses.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <optional>
#include <stdexcept>

#include "devices/terminal/terminal_cell_look.hh"
#include "devices/terminal/terminal_glyphs.hh"

namespace okq {
namespace {

// A string capability of the current terminal, or null when it has none.
const char* capability(const char* name) {
  char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<char*>(-1) || *value == '\0') return nullptr;
  return value;
}

// Drops terminfo padding ("$<5>"): the sequences are written in one piece,
// and the terminals that need padding are not the ones this program meets.
void appendUnpadded(std::string& out, const char* sequence) {
  if (sequence == nullptr) return;
  for (const char* p = sequence; *p != '\0'; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = std::strchr(p, '>');
      if (end != nullptr) {
        p = end;
        continue;
      }
    }
    out += *p;
  }
}

void appendCapability(std::string& out, const char* name) { appendUnpadded(out, capability(name)); }

void appendParameterised(std::string& out, const char* name, int a, int b = 0) {
  if (const char* cap = capability(name)) appendUnpadded(out, tiparm(cap, a, b));
}

void appendRendition(std::string& out, const CellLook& look) {
  appendCapability(out, "sgr0");
  if (look.bold) appendCapability(out, "bold");
  if (look.reverse) appendCapability(out, "rev");
  if (look.colour) {
    appendParameterised(out, "setaf", look.colour->foreground);
    appendParameterised(out, "setab", look.colour->background);
  }
}

// What the terminal's line-drawing set shows a VT100 letter as, or NUL when
// it lacks that sign (acsc pairs the letters with the terminal's codes).
char lineDrawingCharacter(char letter) {
  const char* pairs = capability("acsc");
  if (pairs == nullptr || capability("smacs") == nullptr) return '\0';
  for (const char* p = pairs; p[0] != '\0' && p[1] != '\0'; p += 2) {
    if (p[0] == letter) return p[1];
  }
  return '\0';
}

// A cell's glyph for the raw frame, in the locale's character set as curses
// writes it; a line-drawing sign the terminal lacks is drawn as the ASCII
// that curses would use for it.
void appendGlyph(std::string& out, const CellLook& look) {
  switch (look.form) {
    case GlyphForm::Unicode: {
      char bytes[MB_LEN_MAX];
      std::mbstate_t state{};
      const size_t length = std::wcrtomb(bytes, static_cast<wchar_t>(look.glyph), &state);
      if (length == static_cast<size_t>(-1)) {
        out += '?';
      } else {
        out.append(bytes, length);
      }
      return;
    }
    case GlyphForm::LineDrawing:
      if (const char alternate = lineDrawingCharacter(static_cast<char>(look.glyph))) {
        appendCapability(out, "smacs");
        out += alternate;
        appendCapability(out, "rmacs");
      } else {
        out += asciiForLineDrawing(static_cast<char>(look.glyph));
      }
      return;
    case GlyphForm::Ascii:
      out += static_cast<char>(look.glyph);
      return;
  }
}

// A cell of a raw frame at the cursor; its rendition is sent only where it
// differs from the one sent last (`current`, whose glyph is ignored).
void appendCell(std::string& out, std::optional<CellLook>& current, const CellLook& look) {
  if (!current || current->colour != look.colour || current->bold != look.bold || current->reverse != look.reverse) {
    appendRendition(out, look);
    current = look;
  }
  appendGlyph(out, look);
}

}  // namespace

CursesSession::CursesSession(int inFd, int outFd, const std::string& type, const GlyphSet& shown)
    : outFd_(outFd), shown_(shown) {
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') throw std::runtime_error("TERM is not set, so the terminal cannot be used");

  const int outCopy = dup(outFd);
  const int inCopy = dup(inFd);
  outFile_ = outCopy >= 0 ? fdopen(outCopy, "w") : nullptr;
  inFile_ = inCopy >= 0 ? fdopen(inCopy, "r") : nullptr;
  if (outFile_ == nullptr || inFile_ == nullptr) {
    const int error = errno;
    auto release = [](std::FILE* file, int fd) {
      if (file != nullptr) {
        std::fclose(file);
      } else if (fd >= 0) {
        close(fd);
      }
    };
    release(outFile_, outCopy);
    release(inFile_, inCopy);
    throw std::runtime_error(std::string("cannot open the terminal: ") + std::strerror(error));
  }
  screen_ = newterm(type.c_str(), outFile_, inFile_);
  if (screen_ != nullptr && capability("cup") == nullptr) {
    // A terminal that cannot address the cursor cannot show a screen.
    endwin();
    delscreen(screen_);
    screen_ = nullptr;
  }
  if (screen_ == nullptr) {
    std::fclose(outFile_);
    std::fclose(inFile_);
    throw std::runtime_error("terminal type '" + type + "' is unknown or cannot place the cursor");
  }
  set_term(screen_);
  typeahead(-1);  // curses never looks at the input
  nonl();
  noecho();
  curs_set(0);
  cursorShown_ = 0;
  alternateScreen_ = capability("smcup") != nullptr;
  keepsCursor_ = capability("sc") != nullptr && capability("rc") != nullptr;
  allocatePairs();
}

CursesSession::~CursesSession() {
  leave();
  delscreen(screen_);
  std::fclose(outFile_);
  std::fclose(inFile_);
}

void CursesSession::allocatePairs() {
  if (!has_colors() || start_color() != OK || COLOR_PAIRS < 2) return;
  depth_ = colourDepthFor(COLORS);
  if (depth_ == ColourDepth::None) return;
  pairLimit_ = std::min(COLOR_PAIRS, 256);  // a chtype holds 8 bits of pair
  TerminalColour base = terminalColour(depth_, 7, 0);
  base.bold = false;
  assume_default_colors(base.foreground, base.background);
  pairs_.push_back(base);
}

short CursesSession::pairFor(const TerminalColour& colour) {
  auto found = std::find(pairs_.begin(), pairs_.end(), colour);
  if (found == pairs_.end() && static_cast<int>(pairs_.size()) < pairLimit_ &&
      init_pair(static_cast<short>(pairs_.size()), static_cast<short>(colour.foreground),
                static_cast<short>(colour.background)) == OK) {
    pairs_.push_back(colour);
    found = pairs_.end() - 1;
  }
  if (found == pairs_.end()) {
    // Out of pairs: the background matters most, it fills the cell.
    found = std::find_if(pairs_.begin(), pairs_.end(),
                         [&](const TerminalColour& c) { return c.background == colour.background; });
    if (found == pairs_.end()) found = pairs_.begin();
  }
  return static_cast<short>(found - pairs_.begin());
}

int CursesSession::lines() const { return LINES; }
int CursesSession::columns() const { return COLS; }
int CursesSession::frameRows() const { return std::min(kRows, LINES); }
int CursesSession::frameColumns() const { return std::min(kColumns, COLS); }

void CursesSession::drawCell(int row, int column, const Cell& cell, bool glyphShown) {
  if (row > LINES || column > COLS) return;
  const CellLook look = cellLook(depth_, shown_, cell, glyphShown);
  const short pair = look.colour ? pairFor(*look.colour) : 0;
  const attr_t attributes = (look.bold ? A_BOLD : 0) | (look.reverse ? A_REVERSE : 0);
  if (look.form == GlyphForm::Unicode) {
    const wchar_t text[2] = {static_cast<wchar_t>(look.glyph), L'\0'};
    cchar_t wide;
    setcchar(&wide, text, attributes, pair, nullptr);
    mvwadd_wch(stdscr, row - 1, column - 1, &wide);
  } else {
    const chtype ch = look.form == GlyphForm::LineDrawing ? NCURSES_ACS(static_cast<char>(look.glyph))
                                                          : static_cast<chtype>(look.glyph);
    mvwaddch(stdscr, row - 1, column - 1, ch | attributes | COLOR_PAIR(pair));
  }
}

void CursesSession::placeCursor(bool visible, int row, int column) {
  visible = visible && row <= LINES && column <= COLS;
  if (visible) wmove(stdscr, row - 1, column - 1);
  leaveok(stdscr, visible ? FALSE : TRUE);
  cursorWanted_ = visible ? 1 : 0;
}

void CursesSession::update() {
  // curs_set goes out at once, not with the frame: hide the cursor before
  // the frame is drawn and show it after, so it never stands on a half-drawn
  // screen.
  if (cursorWanted_ == 0 && cursorShown_ != 0) {
    curs_set(0);
    cursorShown_ = 0;
  }
  wnoutrefresh(stdscr);
  doupdate();
  if (cursorWanted_ == 1 && cursorShown_ != 1) {
    curs_set(1);
    cursorShown_ = 1;
  }
}

void CursesSession::resize(int newLines, int newColumns) {
  resizeterm(newLines, newColumns);
  werase(stdscr);
  clearok(curscr, TRUE);
}

void CursesSession::drawCells(int row, int column, std::span<const Cell> cells, bool blinkShown) {
  for (const Cell& cell : cells) drawCell(row, column++, cell, blinkShown || !cell.blink);
}

void CursesSession::clearOutsideFrame() {
  for (int row = 0; row < std::min(LINES, kRows) && COLS > kColumns; ++row) {
    wmove(stdscr, row, kColumns);
    wclrtoeol(stdscr);
  }
  if (LINES > kRows) {
    wmove(stdscr, kRows, 0);
    wclrtobot(stdscr);
  }
}

void CursesSession::clearWindow() { werase(stdscr); }

void CursesSession::drawText(int row, int column, std::string_view text) {
  mvwaddnstr(stdscr, row - 1, column - 1, text.data(), static_cast<int>(text.size()));
}

void CursesSession::flush(bool whole) {
  if (whole) clearok(curscr, TRUE);
  update();
}

void CursesSession::forgetCursor() {
  // curses sends nothing for a state it believes the terminal is in.
  if (!isendwin() && cursorShown_ >= 0) curs_set(cursorShown_ == 0 ? 1 : 0);
  cursorShown_ = -1;
}

void CursesSession::rememberProgramModes() { def_prog_mode(); }

void CursesSession::leave() {
  if (!isendwin()) endwin();
  cursorShown_ = -1;  // curses shows the cursor on leaving; say it again on return
}

bool CursesSession::left() const { return isendwin(); }

void CursesSession::ringBell() {
  if (!isendwin()) {
    beep();
  } else {
    [[maybe_unused]] ssize_t n = write(outFd_, "\a", 1);
  }
}

std::string CursesSession::resetSequence() const {
  std::string out = scrollRegionSequence(1, LINES);
  appendCapability(out, "op");
  appendCapability(out, "sgr0");
  appendCapability(out, "cnorm");
  return out;
}

// Setting a region moves the cursor to the top left corner on every
// terminal that has one, hence the cursor saved and restored around it.
std::string CursesSession::scrollRegionSequence(int top, int bottom) const {
  std::string out;
  if (!keepsCursor_ || capability("csr") == nullptr) return out;
  appendCapability(out, "sc");
  appendParameterised(out, "csr", top - 1, bottom - 1);
  appendCapability(out, "rc");
  return out;
}

std::string CursesSession::blinkingCellsSequence(const CellGrid& cells, bool blinkShown) const {
  std::string out;
  if (!keepsCursor_) return out;
  const int rows = frameRows();
  const int columns = frameColumns();
  std::optional<CellLook> current;
  for (int row = 1; row <= rows; ++row) {
    for (int column = 1; column <= columns; ++column) {
      const Cell& cell = cells[row - 1][column - 1];
      if (!cell.blink || (row == rows && column == columns && cornerScrolls(rows, columns))) continue;
      if (column == 1 || !cells[row - 1][column - 2].blink) appendParameterised(out, "cup", row - 1, column - 1);
      appendCell(out, current, cellLook(depth_, shown_, cell, blinkShown));
    }
  }
  if (out.empty()) return out;
  std::string kept;
  appendCapability(kept, "civis");
  appendCapability(kept, "sc");
  kept += out;
  appendCapability(kept, "sgr0");
  appendCapability(kept, "rc");
  appendCapability(kept, "cnorm");
  return kept;
}

bool CursesSession::cornerScrolls(int rows, int columns) const {
  return tigetflag("am") == 1 && tigetflag("xenl") != 1 && rows == LINES && columns == COLS;
}

std::string CursesSession::leaveAlternateSequence() const {
  std::string out;
  appendCapability(out, "rmcup");
  return out;
}

std::string CursesSession::cursorTo(int row, int column) const {
  std::string out;
  appendParameterised(out, "cup", row - 1, column - 1);
  return out;
}

std::string CursesSession::clearBelowSequence() const {
  std::string out;
  appendCapability(out, "ed");
  return out;
}

std::string CursesSession::renditionSequence(const Cell& cell) const {
  std::string out;
  appendRendition(out, cellLook(depth_, shown_, cell, true));
  return out;
}

std::string CursesSession::frameSequence(const CellGrid& cells) const {
  const int rows = frameRows();
  const int columns = frameColumns();
  const bool lastCellScrolls = cornerScrolls(rows, columns);
  std::string out;
  std::optional<CellLook> current;
  for (int row = 1; row <= rows; ++row) {
    appendParameterised(out, "cup", row - 1, 0);
    for (int column = 1; column <= columns; ++column) {
      if (lastCellScrolls && row == rows && column == columns) break;
      appendCell(out, current, cellLook(depth_, shown_, cells[row - 1][column - 1], true));
    }
    if (columns < COLS) {
      // What the normal screen held to the right of the frame goes.
      appendCapability(out, "sgr0");
      appendCapability(out, "el");
      current.reset();
    }
  }
  appendCapability(out, "sgr0");
  return out;
}

}  // namespace okq
