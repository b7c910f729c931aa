// Colour pairs are taken as cells first need them, keyed by the terminal's
// colour numbers, so an 8-colour terminal's 64 pairs cover every cell: pair 0
// is made CGA light grey on black with assume_default_colors, so no cell is
// ever drawn in the terminal's own default colours.
#include "console/terminal_curses.hh"

#include <curses.h>
#include <langinfo.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "console/cp437.hh"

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

}  // namespace

CursesSession::CursesSession(int inFd, int outFd) : outFd_(outFd) {
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') throw std::runtime_error("TERM is not set, so the terminal cannot be used");

  // Only the character type: numbers keep being written the C way.
  std::setlocale(LC_CTYPE, "");
  utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;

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
  screen_ = newterm(nullptr, outFile_, inFile_);
  if (screen_ != nullptr && capability("cup") == nullptr) {
    // A terminal that cannot address the cursor cannot show a screen.
    endwin();
    delscreen(screen_);
    screen_ = nullptr;
  }
  if (screen_ == nullptr) {
    std::fclose(outFile_);
    std::fclose(inFile_);
    throw std::runtime_error(std::string("terminal type '") + term + "' is unknown or cannot place the cursor");
  }
  set_term(screen_);
  typeahead(-1);  // curses never looks at the input
  nonl();
  noecho();
  curs_set(0);
  cursorShown_ = 0;
  alternateScreen_ = capability("smcup") != nullptr;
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

CursesSession::Rendition CursesSession::rendition(int foreground, int background) {
  const int index = foreground * 8 + background;
  if (resolved_[index]) return renditions_[index];
  Rendition r;
  if (depth_ == ColourDepth::None) {
    r.attributes = (foreground >= 8 ? A_BOLD : 0) | (background != 0 ? A_REVERSE : 0);
  } else {
    TerminalColour colour = terminalColour(depth_, foreground, background);
    if (colour.bold) r.attributes = A_BOLD;
    colour.bold = false;
    r.pair = pairFor(colour);
  }
  renditions_[index] = r;
  resolved_[index] = true;
  return r;
}

std::optional<CursesSession::Rendition> CursesSession::blockRendition(int colour) {
  if (!blockResolved_[colour]) {
    blockResolved_[colour] = true;
    if (const auto asBackground = fullBlockAsBackground(depth_, colour)) {
      blockRenditions_[colour] = Rendition{pairFor(*asBackground), 0};
    }
  }
  return blockRenditions_[colour];
}

int CursesSession::lines() const { return LINES; }
int CursesSession::columns() const { return COLS; }
int CursesSession::frameRows() const { return std::min(kRows, LINES); }
int CursesSession::frameColumns() const { return std::min(kColumns, COLS); }

void CursesSession::drawCell(int row, int column, const Cell& cell, bool glyphShown) {
  if (row > LINES || column > COLS) return;
  Rendition r = rendition(cell.foreground & 15, cell.background & 7);
  uint8_t code = glyphShown ? cell.code : ' ';
  if (code == kFullBlock) {
    if (const auto block = blockRendition(cell.foreground & 15)) {
      r = *block;
      code = ' ';
    }
  }
  if (utf8_) {
    const wchar_t text[2] = {static_cast<wchar_t>(cp437ToUnicode(code)), L'\0'};
    cchar_t wide;
    setcchar(&wide, text, r.attributes, r.pair, nullptr);
    mvwadd_wch(stdscr, row - 1, column - 1, &wide);
  } else {
    const FallbackGlyph glyph = fallbackGlyph(code);
    const chtype ch = glyph.lineDrawing ? NCURSES_ACS(glyph.ch) : static_cast<unsigned char>(glyph.ch);
    mvwaddch(stdscr, row - 1, column - 1, ch | r.attributes | COLOR_PAIR(r.pair));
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

void CursesSession::repaintAll() { clearok(curscr, TRUE); }

void CursesSession::resize(int newLines, int newColumns) {
  resizeterm(newLines, newColumns);
  werase(stdscr);
  clearok(curscr, TRUE);
}

namespace {

// Words to rows of at most `width` characters; a word longer than that is cut.
std::vector<std::string> wrapWords(const std::string& text, int width) {
  std::vector<std::string> rows;
  std::string row;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t end = std::min(text.find(' ', pos), text.size());
    std::string word = text.substr(pos, end - pos);
    pos = end + 1;
    if (word.empty()) continue;
    if (!row.empty() && static_cast<int>(row.size() + 1 + word.size()) > width) {
      rows.push_back(row);
      row.clear();
    }
    row += (row.empty() ? "" : " ") + word;
    while (static_cast<int>(row.size()) > width) {
      rows.push_back(row.substr(0, static_cast<size_t>(width)));
      row.erase(0, static_cast<size_t>(width));
    }
  }
  if (!row.empty()) rows.push_back(row);
  return rows;
}

}  // namespace

void CursesSession::showNotice(const std::vector<std::string>& lines) {
  std::vector<std::string> rows;
  for (const std::string& line : lines) {
    for (std::string& row : wrapWords(line, std::max(COLS, 1))) rows.push_back(std::move(row));
  }
  werase(stdscr);
  const int top = std::max(0, (LINES - static_cast<int>(rows.size())) / 2);
  for (size_t i = 0; i < rows.size() && top + static_cast<int>(i) < LINES; ++i) {
    const int column = std::max(0, (COLS - static_cast<int>(rows[i].size())) / 2);
    mvwaddstr(stdscr, top + static_cast<int>(i), column, rows[i].c_str());
  }
  placeCursor(false, 1, 1);
  clearok(curscr, TRUE);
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

void CursesSession::bell() {
  if (!isendwin()) {
    beep();
  } else {
    [[maybe_unused]] ssize_t n = write(outFd_, "\a", 1);
  }
}

std::string CursesSession::resetSequence() const {
  std::string out;
  appendCapability(out, "op");
  appendCapability(out, "sgr0");
  appendCapability(out, "cnorm");
  return out;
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

std::string CursesSession::frameSequence(const CellGrid& cells) const {
  const int rows = frameRows();
  const int columns = frameColumns();
  // Without a pending-wrap margin the terminal would scroll after the last cell.
  const bool cornerScrolls = tigetflag("am") == 1 && tigetflag("xenl") != 1 && rows == LINES && columns == COLS;
  std::string out;
  int current = -1;
  auto setColours = [&](const TerminalColour& colour) {
    appendCapability(out, "sgr0");
    if (colour.bold) appendCapability(out, "bold");
    appendParameterised(out, "setaf", colour.foreground);
    appendParameterised(out, "setab", colour.background);
  };
  auto setMonochrome = [&](int foreground, int background) {
    appendCapability(out, "sgr0");
    if (foreground >= 8) appendCapability(out, "bold");
    if (background != 0) appendCapability(out, "rev");
  };
  constexpr int kBlockKeys = 16 * 8;  // keys past the cells' own: a block drawn as its background
  for (int row = 1; row <= rows; ++row) {
    appendParameterised(out, "cup", row - 1, 0);
    for (int column = 1; column <= columns; ++column) {
      if (cornerScrolls && row == rows && column == columns) break;
      const Cell& cell = cells[row - 1][column - 1];
      const int foreground = cell.foreground & 15;
      const int background = cell.background & 7;
      if (cell.code == kFullBlock) {
        if (const auto block = fullBlockAsBackground(depth_, foreground)) {
          if (kBlockKeys + foreground != current) {
            setColours(*block);
            current = kBlockKeys + foreground;
          }
          out += ' ';
          continue;
        }
      }
      const int key = foreground * 8 + background;
      if (key != current) {
        if (depth_ == ColourDepth::None) {
          setMonochrome(foreground, background);
        } else {
          setColours(terminalColour(depth_, foreground, background));
        }
        current = key;
      }
      if (utf8_) {
        appendUtf8(out, cp437ToUnicode(cell.code));
        continue;
      }
      const FallbackGlyph glyph = fallbackGlyph(cell.code);
      const char alternate = glyph.lineDrawing ? lineDrawingCharacter(glyph.ch) : '\0';
      if (alternate != '\0') {
        appendCapability(out, "smacs");
        out += alternate;
        appendCapability(out, "rmacs");
      } else {
        out += glyph.lineDrawing ? asciiForLineDrawing(glyph.ch) : glyph.ch;
      }
    }
    if (columns < COLS) {
      // What the normal screen held to the right of the frame goes.
      appendCapability(out, "sgr0");
      appendCapability(out, "el");
      current = -1;
    }
  }
  appendCapability(out, "sgr0");
  return out;
}

}  // namespace okq
