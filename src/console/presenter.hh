// The one presenter of the devices that draw on a window of cells (the
// terminal, the Windows console, the page): it keeps the frame as last presented (the
// front buffer) and sends a cell sink only what differs from the model. It
// blinks the blinking cells itself, in phases of kBlinkHalfPeriodMicros, and
// can show the frame again without the model (after a resize, a stop, a
// child).
//
// The frame needs 80 columns and 24 rows (a 24-row window leaves off row
// 25). In a smaller window a centred notice asks for a larger one and stands
// in for the frame; the run goes on underneath, the front buffer keeps
// following the model, and the first frame that fits is drawn whole.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>

#include "console/cell_sink.hh"
#include "console/text_screen.hh"

namespace okq {

using CellGrid = std::array<std::array<Cell, kColumns>, kRows>;

class Presenter {
 public:
  // Blinking text shows for this long, then its background only as long.
  static constexpr int64_t kBlinkHalfPeriodMicros = 263'000;
  // The smallest window the frame fits in.
  static constexpr int kNeededRows = kRows - 1;
  static constexpr int kNeededColumns = kColumns;

  // Reads the sink's size; the first present draws everything.
  explicit Presenter(CellSink& sink);

  // Brings the sink up to date with the model at the monotonic time now:
  // the rows that changed, the blink phase, the cursor, a bell rung since
  // the last present (sent first: it belongs to what the frame shows).
  void present(TextScreen& screen, int64_t nowMicros);
  // Between presents: the blinking cells in the phase of now, if it changed.
  void blinkIfDue(int64_t nowMicros);
  // When blinkIfDue next has something to do; nothing (a far deadline) while
  // no blinking cell shows.
  int64_t blinkWake(int64_t nowMicros) const;
  static int64_t nextBlinkPhase(int64_t nowMicros);
  // Whether blinking text shows at now (else its background only).
  static bool blinkShown(int64_t nowMicros) { return (nowMicros / kBlinkHalfPeriodMicros) % 2 == 0; }

  // The window's size may have changed: it is read again, and the frame (or
  // the notice) is drawn whole at the next present or redraw.
  void windowChanged();
  // Someone else has had the window: the next present draws it whole.
  void repaintAtNextPresent() { repaintAll_ = true; }
  // Shows the front buffer (or the notice) again at once, for a wait that
  // has no present coming. Nothing before the first present.
  void redraw();
  // The blinking cells in their shown phase, for a frame that is to stay as
  // it is (before a child, at the end).
  void showBlinkingText();
  // Rung with the next present; several before it are one bell.
  void ringBell() { bellPending_ = true; }

  bool presented() const { return presented_; }
  bool fits() const { return fits_; }
  const CellGrid& frame() const { return front_; }
  bool cursorVisible() const { return cursorVisible_; }
  int cursorRow() const { return cursorRow_; }
  int cursorColumn() const { return cursorColumn_; }
  // How many rows of the frame the window shows: 25, or 24.
  int frameRows() const;

  // Where the shell goes on once the run is over: column 1 of the row below
  // the frame where the device has one; else of the frame's last row when it
  // shows nothing (codes 0, 32 and 255 only), cleared for the prompt; else a
  // line end after that row, which scrolls the frame up by one.
  enum class ShellRow { kBelowFrame, kLastRow, kNewLine };
  ShellRow shellRow(bool rowBelowFrame) const;

 private:
  void drawRuns(int row, const std::bitset<kColumns>& columns, bool blinkShown);
  void drawBlinking(bool blinkShown);
  void drawWhole();
  void showNotice();
  void placeCursor() { sink_.placeCursor(cursorVisible_, cursorRow_, cursorColumn_); }

  CellSink& sink_;
  CellGrid front_{};              // the cells as last presented
  std::bitset<kRows> blinkRows_;  // rows of front_ holding a blinking cell
  bool drawnBlinkShown_ = true;   // the blink phase the sink shows
  bool presented_ = false;
  bool repaintAll_ = true;
  bool cursorVisible_ = false;
  int cursorRow_ = 1;
  int cursorColumn_ = 1;
  bool fits_ = true;          // the window holds the frame
  bool noticeShown_ = false;  // the small-window notice is on the sink
  bool bellPending_ = false;
};

}  // namespace okq
