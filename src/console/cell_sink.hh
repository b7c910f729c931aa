// What a device draws the screen on: a window of character cells. The
// presenter (console/presenter.hh) decides what to draw and when; a sink only
// puts cells, text and the cursor where it is told, in its own way (curses, a
// console's cell buffer). Rows and columns count from 1, from the window's
// top left; whatever falls outside the window is left out.
#pragma once

#include <span>
#include <string_view>

#include "console/text_screen.hh"

namespace okq {

class CellSink {
 public:
  struct Size {
    int rows = 0;
    int columns = 0;
  };

  virtual ~CellSink() = default;

  // The window's size in cells, as last read.
  virtual Size size() const = 0;
  // A run of cells of one row of the frame, from the given column. A blinking
  // cell shows only its background while blinkShown is false.
  virtual void drawCells(int row, int column, std::span<const Cell> cells, bool blinkShown) = 0;
  // The visible cursor at a cell, or none.
  virtual void placeCursor(bool visible, int row, int column) = 0;
  virtual void ringBell() = 0;
  // The parts of the window right of column 80 and below row 25, blank in
  // the device's own colours.
  virtual void clearOutsideFrame() = 0;
  // The whole window blank in the device's own colours, and ASCII text on it
  // in those colours.
  virtual void clearWindow() = 0;
  virtual void drawText(int row, int column, std::string_view text) = 0;
  // What was drawn goes out; with whole, every cell of the window is sent
  // again, for a window that may show anything by now.
  virtual void flush(bool whole) = 0;
};

}  // namespace okq
