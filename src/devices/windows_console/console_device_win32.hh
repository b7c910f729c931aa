// The device on a Windows console: frames drawn by the presenter
// (console/presenter.hh, which also blinks and shows the small-window notice)
// on the console's cells (console_cells_win32.hh), at the top of the
// console's window; input read as key records with ReadConsoleInputW.
//
// Ctrl+C arrives as a key (processed input is off); Ctrl+Break reaches the
// host's console control handler, which hands it on through the run's events
// (console/run_events.hh) as the same key. While a child runs, Ctrl+C and Ctrl+Break reach the child and the
// handler alike, and the host's supervisor ends the run as SIGINT does on
// Linux. Closing the window ends the run as a hang-up does.
//
// The console's input and output modes, code pages, cursor and colours are
// put back at the end (the input mode, and with it QuickEdit, also when
// std::terminate ends the run, and when a closing window's grace is over),
// and the last frame stays in the window with the cursor below it. The
// control handler stays until the process ends.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "console/device.hh"
#include "console/presenter.hh"
#include "devices/windows_console/console_cells_win32.hh"
#include "console/host.hh"

namespace okq {

// Whether this runs under wine (its ntdll names its version).
bool runningUnderWine();

// A console that is the program's alone (it was started from Explorer, not
// from a command prompt) closes when the program ends: it is held open,
// with the last screen and what followed it, until a key is pressed.
void holdOwnConsoleOpen();

class WindowsConsoleDevice : public Device {
 public:
  // The longest a wait for input trusts the console to signal a key, where
  // it is not to be trusted: under wine.
  static std::optional<int64_t> longestWaitHere();

  // longestWaitMicros: the cap on each wait for input, or none. The host's
  // clock times the waits and the blink.
  // Throws std::runtime_error when the standard handles are not a console.
  explicit WindowsConsoleDevice(Host& host, std::optional<int64_t> longestWaitMicros = longestWaitHere());
  ~WindowsConsoleDevice() override;
  WindowsConsoleDevice(const WindowsConsoleDevice&) = delete;
  WindowsConsoleDevice& operator=(const WindowsConsoleDevice&) = delete;

  void present(TextScreen& screen) override;
  InputState waitForInput(int64_t deadlineMicros, std::vector<Key>& keys) override;
  void handToChild(TextScreen& screen, Handover how) override;
  void takeBack() override;
  void ringBell() override { presenter_.ringBell(); }
  int rowsShown() const override;
  int64_t idleWakeMicros(int64_t nowMicros) override;

 private:
  struct SavedConsole {
    DWORD inputMode = 0;
    DWORD outputMode = 0;
    UINT inputCodePage = 0;
    UINT outputCodePage = 0;
    CONSOLE_CURSOR_INFO cursor{};
    WORD attributes = 0;
  };
  // The console as it is; throws std::runtime_error when the standard
  // handles are not a console.
  static SavedConsole savedConsole(HANDLE in, HANDLE out);

  void enterProgramModes();
  // While a child runs: no echo and no line editing, so that keys typed
  // meanwhile stay queued for the program; Ctrl+C as a control event.
  void enterChildModes();
  void leaveProgramModes();
  // Reads the window's place and size; true when it changed.
  bool readWindow();
  void readRecords(std::vector<Key>& keys);
  void placeCursorAfterFrame();

  int64_t monotonicMicros() { return host_.monotonicMicros(); }

  Host& host_;
  std::optional<int64_t> longestWait_;
  HANDLE in_;
  HANDLE out_;
  SavedConsole saved_{};

  ConsoleCells cells_;
  Presenter presenter_;
};

}  // namespace okq
