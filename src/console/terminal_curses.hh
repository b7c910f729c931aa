// The curses side of the terminal device: one ncursesw screen on the given
// descriptors, used for output only (curses never reads input), with the
// colour pairs and glyphs chosen for the terminal. It also writes frames with
// terminfo directly, for the normal screen after curses has left. curses.h
// stays out of this header: its macros would leak into every includer.
#pragma once

#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "console/terminal_colours.hh"
#include "console/text_screen.hh"

struct screen;  // curses' SCREEN

namespace okq {

using CellGrid = std::array<std::array<Cell, kColumns>, kRows>;

class CursesSession {
 public:
  // Throws std::runtime_error when TERM is missing or unusable.
  CursesSession(int inFd, int outFd);
  ~CursesSession();
  CursesSession(const CursesSession&) = delete;
  CursesSession& operator=(const CursesSession&) = delete;

  // The terminal's size, and how much of the 80x25 screen fits in it.
  int lines() const;
  int columns() const;
  int frameRows() const;
  int frameColumns() const;
  bool utf8() const { return utf8_; }
  ColourDepth depth() const { return depth_; }

  // Into curses' next frame; rows and columns count from 1. A blinking cell
  // in its off phase shows only its background.
  void drawCell(int row, int column, const Cell& cell, bool glyphShown);
  // The visible cursor at a cell, or none.
  void placeCursor(bool visible, int row, int column);
  // Sends the frame to the terminal; after leave() this re-enters the
  // program's screen first (alternate screen, full repaint).
  void update();
  // The next update repaints every cell of the terminal.
  void repaintAll();
  void resize(int lines, int columns);
  // The whole window blank, the lines centred in it (words wrapped to its
  // width), no cursor; sent at once.
  void showNotice(const std::vector<std::string>& lines);
  // Someone else has had the terminal: the cursor's state is sent again.
  void forgetCursor();

  // The terminal's modes now are what curses goes back to after leave().
  void rememberProgramModes();
  // Back to the normal screen and the shell's modes (endwin).
  void leave();
  bool left() const;
  void bell();

  // Terminfo sequences for writing without curses once it has left.
  bool usesAlternateScreen() const { return alternateScreen_; }
  // Colours back to the terminal's own, attributes off, cursor shown.
  std::string resetSequence() const;
  std::string leaveAlternateSequence() const;
  // The frame's visible part from the top left, each row cleared to its end.
  std::string frameSequence(const CellGrid& cells) const;
  std::string cursorTo(int row, int column) const;  // from 1
  std::string clearBelowSequence() const;

 private:
  struct Rendition {
    short pair = 0;
    unsigned attributes = 0;  // curses attr_t bits
  };
  Rendition rendition(int foreground, int background);
  // A full block in this colour drawn as a blank on it, where the terminal can.
  std::optional<Rendition> blockRendition(int colour);
  short pairFor(const TerminalColour& colour);
  void allocatePairs();

  ::screen* screen_ = nullptr;
  std::FILE* outFile_ = nullptr;
  std::FILE* inFile_ = nullptr;
  int outFd_ = -1;
  bool utf8_ = false;
  bool alternateScreen_ = false;
  ColourDepth depth_ = ColourDepth::None;
  int cursorShown_ = -1;   // what curs_set was last told; -1 unknown
  int cursorWanted_ = 0;   // what the next update leaves it at
  int pairLimit_ = 0;
  // Colour pairs by terminal colours, pair n at index n; pair 0 is CGA 7 on 0.
  std::vector<TerminalColour> pairs_;
  std::array<Rendition, 16 * 8> renditions_{};
  std::array<bool, 16 * 8> resolved_{};
  std::array<std::optional<Rendition>, 16> blockRenditions_{};
  std::array<bool, 16> blockResolved_{};
};

}  // namespace okq
