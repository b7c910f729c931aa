// The device on a real terminal: frames drawn through ncursesw, input read
// from the terminal without blocking and decoded by our own key decoder,
// blinking done by the device itself. It keeps a copy of the cells it last
// presented, so that it redraws only what changed, blinks and repaints after
// a resize without the model, and can leave the last frame on the normal
// screen at the end.
//
// The frame needs 80 columns and 24 rows (a 24-row window leaves off row 25).
// In a smaller window a centred notice asks for a larger one and stands in
// for the frame; the program goes on underneath it, keys are still read and
// delivered, and the cells keep following the model, so that the moment the
// window is large enough the frame comes back as the model holds it.
//
// Signals are acted on here, between frames: a termination signal closes the
// input (the run ends with 128 + its number), a stop request leaves the
// terminal as it was and stops, a continue takes the terminal back and
// repaints everything.
#pragma once

#include <unistd.h>

#include <bitset>
#include <memory>

#include "console/device.hh"
#include "console/posix/posix_files.hh"
#include "console/terminal/key_decoder.hh"
#include "console/terminal/terminal_curses.hh"
#include "console/terminal/terminal_modes.hh"

namespace okq {

class ChildProcess;

class TerminalDevice : public Device {
 public:
  // Blinking text shows for this long, then its background only as long.
  static constexpr int64_t kBlinkHalfPeriodMicros = 263'000;
  // How long a child has to end after a termination signal is passed on.
  static constexpr int64_t kChildGraceMicros = 2'000'000;

  // Throws std::runtime_error when the descriptors are not a terminal or
  // TERM cannot be used. The grace is longer only in tests, where it shows
  // which path ended a child.
  explicit TerminalDevice(int inFd = STDIN_FILENO, int outFd = STDOUT_FILENO,
                          int64_t childGraceMicros = kChildGraceMicros);
  // Leaves curses with the last presented frame on the normal screen, unscrolled
  // where the terminal allows it, the cursor at column 1 of the row the shell
  // goes on from, and the terminal's modes as they were.
  ~TerminalDevice() override;

  int64_t monotonicMicros() override;
  int64_t microsSinceMidnight() override;
  void present(TextScreen& screen) override;
  InputState waitForInput(int64_t deadlineMicros, std::vector<Key>& keys) override;
  ChildResult runChild(const std::vector<std::string>& argv, TextScreen& screen) override;
  // One bell per frame: a paste that overruns the line input does not turn
  // into thousands of bells.
  void ringBell() override;
  HostFiles& files() override { return files_; }
  int rowsShown() const override;
  // The next blink phase, whether or not anything blinks now.
  int64_t idleWakeMicros() override;
  int closedExitStatus() const override;

  // The smallest window the frame fits in.
  static constexpr int kNeededRows = kRows - 1;
  static constexpr int kNeededColumns = kColumns;

 private:
  bool blinkShown(int64_t now) const;
  static int64_t nextBlinkPhase(int64_t now);
  // Where the cursor goes at the end, and what is cleared for the shell.
  std::string endPlacement() const;
  bool rowBlank(int row) const;
  void drawRow(int row, bool all);
  void redrawBlinking(bool shown);
  void placeCursor();
  // Takes the window's size from the terminal; the next frame is drawn whole.
  void handleResize();
  // Shows shown_ (or the notice) again at once, for a wait that has no
  // present coming.
  void redrawAll();
  void drawNotice();
  void handleSignals();
  void suspend();
  void resume();
  // Hands the terminal over and takes it back; the same two steps for a
  // child and for a stop.
  enum class Handover { ToChild, ToShell };
  void leaveTerminal(Handover to);
  void reenterTerminal();
  void ringPendingBell();
  // Copies the child's standard error to the terminal until it ends; returns
  // the termination signal that came meanwhile (passed on to it), or 0.
  int waitForChild(ChildProcess& child);
  void stopWithChild(ChildProcess& child);
  void blinkIfDue(int64_t now);
  // Reads whatever input is there; false when the terminal has hung up.
  bool readInput(std::vector<Key>& keys);
  void writeOut(const std::string& bytes);

  int outFd_;
  int64_t childGraceMicros_;
  TerminalModes modes_;
  std::unique_ptr<CursesSession> curses_;
  KeyDecoder decoder_;

  CellGrid shown_{};           // the cells as last presented
  std::bitset<kRows> blinkRows_;  // rows of shown_ holding a blinking cell
  bool drawnBlinkShown_ = true;   // the blink phase the terminal shows
  bool presented_ = false;
  bool repaintAll_ = true;
  bool cursorVisible_ = false;
  int cursorRow_ = 1;
  int cursorColumn_ = 1;
  bool hungUp_ = false;
  bool fits_ = true;          // the window holds the frame
  bool noticeShown_ = false;  // the small-window notice is on the terminal
  bool bellPending_ = false;
  PosixFiles files_;
};

}  // namespace okq
