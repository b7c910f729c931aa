// The curses side of the terminal device: one ncursesw screen on the given
// descriptors, used for output only (curses never reads input), with the
// colour pairs and glyphs chosen for the terminal; it is the cell sink the
// presenter draws on. It also writes frames with
// terminfo directly, for the normal screen after curses has left. curses.h
// stays out of this header: its macros would leak into every includer.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "console/cell_sink.hh"
#include "console/presenter.hh"
#include "console/text_screen.hh"
#include "devices/terminal/terminal_cell_look.hh"
#include "devices/terminal/terminal_colours.hh"

struct screen;  // curses' SCREEN

namespace okq {

// The terminal's cell sink: the presenter's cells go into curses' next frame.
class CursesSession : public CellSink {
 public:
  // Curses for the terminal of type `type` (TERM's own, or another entry for
  // it when the terminal said what it has), the glyphs in `shown` drawn as
  // themselves in the locale's character set. Throws std::runtime_error when
  // TERM is missing or unusable.
  CursesSession(int inFd, int outFd, const std::string& type, const GlyphSet& shown);
  ~CursesSession() override;
  CursesSession(const CursesSession&) = delete;
  CursesSession& operator=(const CursesSession&) = delete;

  // The terminal's size, and how much of the 80x25 screen fits in it.
  int lines() const;
  int columns() const;
  int frameRows() const;
  int frameColumns() const;

  // CellSink. A blinking cell in its off phase shows only its background;
  // flush sends the frame to the terminal, and after leave() re-enters the
  // program's screen first (alternate screen, full repaint).
  Size size() const override { return {lines(), columns()}; }
  void drawCells(int row, int column, std::span<const Cell> cells, bool blinkShown) override;
  void placeCursor(bool visible, int row, int column) override;
  void ringBell() override;
  void clearOutsideFrame() override;
  void clearWindow() override;
  void drawText(int row, int column, std::string_view text) override;
  void flush(bool whole) override;

  // Takes the terminal's new size; the next flush repaints every cell.
  void resize(int lines, int columns);
  // Someone else has had the terminal: the cursor's state is sent again.
  void forgetCursor();

  // The terminal's modes now are what curses goes back to after leave().
  void rememberProgramModes();
  // Back to the normal screen and the shell's modes (endwin).
  void leave();
  bool left() const;

  // Terminfo sequences for writing without curses once it has left.
  bool usesAlternateScreen() const { return alternateScreen_; }
  // The scroll region the whole screen again, colours back to the
  // terminal's own, attributes off, cursor shown.
  std::string resetSequence() const;
  // Lines scroll between these rows only (from 1), the cursor left where it
  // stands; nothing where the terminal cannot set a region and keep the
  // cursor (csr, sc and rc).
  std::string scrollRegionSequence(int top, int bottom) const;
  // The frame's blinking cells in a phase (off: their background only),
  // the cursor hidden meanwhile and then shown where it stood; nothing where
  // the terminal cannot keep the cursor.
  std::string blinkingCellsSequence(const CellGrid& cells, bool blinkShown) const;
  std::string leaveAlternateSequence() const;
  // The colours and attributes of a cell, for text written after them.
  std::string renditionSequence(const Cell& cell) const;
  // The frame's visible part from the top left, each row cleared to its end.
  std::string frameSequence(const CellGrid& cells) const;
  std::string cursorTo(int row, int column) const;  // from 1
  std::string clearBelowSequence() const;

 private:
  void drawCell(int row, int column, const Cell& cell, bool glyphShown);
  // Whether a glyph in the last cell of the screen would scroll it (no
  // pending-wrap margin), for raw frames that reach it.
  bool cornerScrolls(int rows, int columns) const;
  void update();
  short pairFor(const TerminalColour& colour);
  void allocatePairs();

  ::screen* screen_ = nullptr;
  std::FILE* outFile_ = nullptr;
  std::FILE* inFile_ = nullptr;
  int outFd_ = -1;
  GlyphSet shown_;
  bool alternateScreen_ = false;
  bool keepsCursor_ = false;  // the terminal saves and restores the cursor (sc, rc)
  ColourDepth depth_ = ColourDepth::None;
  int cursorShown_ = -1;   // what curs_set was last told; -1 unknown
  int cursorWanted_ = 0;   // what the next update leaves it at
  int pairLimit_ = 0;
  // Colour pairs by terminal colours, pair n at index n; pair 0 is CGA 7 on 0.
  std::vector<TerminalColour> pairs_;
};

}  // namespace okq
