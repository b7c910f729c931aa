// The Windows console's cell sink: the presenter's cells written in place
// with WriteConsoleOutputW at the top of the console's window as it was at
// the start (scrolling the window back does not move them), CP437 shown
// as Unicode in the console's 16 attribute colours. Every write shows at
// once, so flush has nothing to send.
#pragma once

#include <windows.h>

#include "console/cell_sink.hh"

namespace okq {

class ConsoleCells : public CellSink {
 public:
  // The console's own colours and cursor, for what lies outside the frame.
  ConsoleCells(HANDLE out, WORD ownAttributes, DWORD cursorSize);

  // Reads the window's place and size; true when the size changed.
  bool readWindow();
  // Whether the screen buffer has a row below the frame's last row.
  bool rowBelow(int frameRows) const { return origin_.Y + frameRows < bufferSize_.Y; }
  // Puts the console's cursor at a cell of the window (from 1), as it is.
  void moveCursor(int row, int column);
  // Blanks a row of the frame in the console's own colours.
  void clearFrameRow(int row);

  Size size() const override;
  void drawCells(int row, int column, std::span<const Cell> cells, bool blinkShown) override;
  void placeCursor(bool visible, int row, int column) override;
  void ringBell() override { MessageBeep(MB_OK); }
  void clearOutsideFrame() override;
  void clearWindow() override;
  void drawText(int row, int column, std::string_view text) override;
  void flush(bool) override {}

 private:
  void blank(int row, int column, int count);

  HANDLE out_;
  WORD ownAttributes_;
  DWORD cursorSize_;
  SMALL_RECT window_{};  // the console window, in buffer cells
  COORD origin_{};       // where the cells' top left corner is in the buffer
  bool placed_ = false;
  COORD bufferSize_{};
};

}  // namespace okq
