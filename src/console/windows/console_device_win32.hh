// The device on a Windows console: frames written as cells with
// WriteConsoleOutputW, input read as key records with ReadConsoleInputW,
// blinking done by the device itself, as on a terminal. It keeps a copy of
// the cells it last presented, so that it writes only the rows that changed,
// blinks without the model, and repaints after a resize.
//
// The frame is drawn at the top of the console's window and needs 80 columns
// and 24 rows of it (a 24-row window leaves off row 25); a smaller window
// shows a centred notice instead, and the run goes on underneath it.
//
// Ctrl+C arrives as a key (processed input is off); Ctrl+Break reaches the
// console control handler, which hands it on as the same key. While a child
// runs, Ctrl+C and Ctrl+Break reach the child and the handler alike and end
// the run as SIGINT does on Linux. Closing the window ends the run as a
// hang-up does.
//
// The console's input and output modes, code pages, cursor and colours are
// put back at the end, and the last frame stays in the window with the cursor
// below it.
#pragma once

#include <windows.h>

#include <array>
#include <bitset>
#include <vector>

#include "console/device.hh"
#include "console/windows/windows_files.hh"

namespace okq {

class WindowsConsoleDevice : public Device {
 public:
  // Blinking text shows for this long, then its background only as long.
  static constexpr int64_t kBlinkHalfPeriodMicros = 263'000;
  static constexpr int kNeededRows = kRows - 1;
  static constexpr int kNeededColumns = kColumns;

  // Throws std::runtime_error when the standard handles are not a console.
  WindowsConsoleDevice();
  ~WindowsConsoleDevice() override;
  WindowsConsoleDevice(const WindowsConsoleDevice&) = delete;
  WindowsConsoleDevice& operator=(const WindowsConsoleDevice&) = delete;

  int64_t monotonicMicros() override;
  int64_t microsSinceMidnight() override;
  void present(TextScreen& screen) override;
  InputState waitForInput(int64_t deadlineMicros, std::vector<Key>& keys) override;
  ChildResult runChild(const std::vector<std::string>& argv, TextScreen& screen) override;
  void ringBell() override { bellPending_ = true; }
  HostFiles& files() override { return files_; }
  int rowsShown() const override;
  int64_t idleWakeMicros() override;

 private:
  struct SavedConsole {
    DWORD inputMode = 0;
    DWORD outputMode = 0;
    UINT inputCodePage = 0;
    UINT outputCodePage = 0;
    CONSOLE_CURSOR_INFO cursor{};
    WORD attributes = 0;
  };

  bool blinkShown(int64_t now) const { return (now / kBlinkHalfPeriodMicros) % 2 == 0; }
  void enterProgramModes();
  // While a child runs: no echo and no line editing, so that keys typed
  // meanwhile stay queued for the program; Ctrl+C as a control event.
  void enterChildModes();
  void leaveProgramModes();
  int waitForChild(class WindowsChild& child);
  // Reads the window's place and size; true when it changed.
  bool readWindow();
  void writeRow(int row, bool blinkOn);
  void drawAll();
  void drawNotice();
  void redrawBlinking(bool blinkOn);
  void placeCursor();
  void readRecords(std::vector<Key>& keys);
  void placeCursorAfterFrame();

  HANDLE in_;
  HANDLE out_;
  SavedConsole saved_{};
  WindowsFiles files_;

  std::array<std::array<Cell, kColumns>, kRows> shown_{};  // the cells as last presented
  std::bitset<kRows> blinkRows_;
  bool drawnBlinkShown_ = true;
  bool presented_ = false;
  bool repaintAll_ = true;
  bool cursorVisible_ = false;
  int cursorRow_ = 1;
  int cursorColumn_ = 1;
  bool bellPending_ = false;
  bool fits_ = true;
  bool noticeShown_ = false;
  SMALL_RECT window_{};  // the console window, in buffer cells
  COORD bufferSize_{};
};

}  // namespace okq
