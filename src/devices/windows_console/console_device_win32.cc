// Waiting is one WaitForMultipleObjects on the console input and the run's
// events (the host's control handler), timed to the caller's deadline and the
// next blink phase.
#include "devices/windows_console/console_device_win32.hh"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>

#include "console/ticks.hh"
#include "console/run_events.hh"
#include "devices/windows_console/key_record.hh"

namespace okq {
namespace {

// Wine's console on a terminal can leave the input handle unsignalled with a
// record waiting (seen: a key read only once the next one came), so under
// wine no wait trusts it longer than this; the records are counted again
// after it. Windows signals the handle, and its waits are not capped.
constexpr int64_t kLongestWaitUnderWineMicros = 100'000;

// The console's input mode as the run found it (QuickEdit among its flags),
// put back by the destructor, and by the end that skips it: std::terminate.
HANDLE modeRestoredOn = nullptr;
DWORD inputModeFound = 0;

void restoreMode() noexcept {
  if (modeRestoredOn != nullptr) SetConsoleMode(modeRestoredOn, inputModeFound);
}

[[noreturn]] void restoreModeAndAbort() {
  restoreMode();
  std::abort();
}

bool isShiftKeyOnItsOwn(WORD virtualKey) {
  return virtualKey == VK_SHIFT || virtualKey == VK_CONTROL || virtualKey == VK_MENU || virtualKey == VK_CAPITAL ||
         virtualKey == VK_NUMLOCK || virtualKey == VK_SCROLL;
}

}  // namespace

bool runningUnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

void holdOwnConsoleOpen() {
  // Under wine the console is the Unix terminal's, which stays.
  DWORD processes[2] = {};
  if (runningUnderWine() || GetConsoleProcessList(processes, 2) != 1) return;
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (!GetConsoleMode(in, &mode)) return;
  const DWORD processed = ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT;
  SetConsoleMode(in, mode & ~processed);
  FlushConsoleInputBuffer(in);
  DWORD written = 0;
  const wchar_t prompt[] = L"Press any key to close this window.";
  WriteConsoleW(out, prompt, static_cast<DWORD>(std::size(prompt) - 1), &written, nullptr);
  for (;;) {
    INPUT_RECORD record{};
    DWORD read = 0;
    if (!ReadConsoleInputW(in, &record, 1, &read)) break;
    if (read == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
        !isShiftKeyOnItsOwn(record.Event.KeyEvent.wVirtualKeyCode)) {
      break;
    }
  }
  SetConsoleMode(in, mode);
}

std::optional<int64_t> WindowsConsoleDevice::longestWaitHere() {
  if (runningUnderWine()) return kLongestWaitUnderWineMicros;
  return std::nullopt;
}

WindowsConsoleDevice::SavedConsole WindowsConsoleDevice::savedConsole(HANDLE in, HANDLE out) {
  SavedConsole saved;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleMode(in, &saved.inputMode)) throw std::runtime_error("standard input is not a console");
  if (!GetConsoleMode(out, &saved.outputMode) || !GetConsoleScreenBufferInfo(out, &info)) {
    throw std::runtime_error("standard output is not a console");
  }
  saved.inputCodePage = GetConsoleCP();
  saved.outputCodePage = GetConsoleOutputCP();
  GetConsoleCursorInfo(out, &saved.cursor);
  saved.attributes = info.wAttributes;
  return saved;
}

WindowsConsoleDevice::WindowsConsoleDevice(Host& host, std::optional<int64_t> longestWaitMicros)
    : host_(host),
      longestWait_(longestWaitMicros),
      in_(GetStdHandle(STD_INPUT_HANDLE)),
      out_(GetStdHandle(STD_OUTPUT_HANDLE)),
      saved_(savedConsole(in_, out_)),
      cells_(out_, saved_.attributes, saved_.cursor.dwSize),
      presenter_(cells_) {
  RunEvents& events = host_.runEvents();
  events.takeBreaks();
  modeRestoredOn = in_;
  inputModeFound = saved_.inputMode;
  events.setEmergencyRestore(restoreMode);
  std::set_terminate(restoreModeAndAbort);
  enterProgramModes();
  readWindow();
}

WindowsConsoleDevice::~WindowsConsoleDevice() {
  if (presenter_.presented() && presenter_.fits()) {
    presenter_.showBlinkingText();
    placeCursorAfterFrame();
  }
  leaveProgramModes();
  SetConsoleCP(saved_.inputCodePage);
  SetConsoleOutputCP(saved_.outputCodePage);
  // Keys typed but never read are not left for the shell.
  FlushConsoleInputBuffer(in_);
}

void WindowsConsoleDevice::enterProgramModes() {
  // Key records only: no line editing, no echo, Ctrl+C as a key, and window
  // size changes reported as records.
  SetConsoleMode(in_, ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS);
  // No wrap at the right edge: the cells are written in place, never as text.
  SetConsoleMode(out_, saved_.outputMode & ~static_cast<DWORD>(ENABLE_WRAP_AT_EOL_OUTPUT));
  presenter_.repaintAtNextPresent();
}

void WindowsConsoleDevice::enterChildModes() {
  SetConsoleMode(in_, ENABLE_PROCESSED_INPUT | ENABLE_EXTENDED_FLAGS);
  SetConsoleMode(out_, saved_.outputMode);
  SetConsoleTextAttribute(out_, saved_.attributes);
  SetConsoleCursorInfo(out_, &saved_.cursor);
}

void WindowsConsoleDevice::leaveProgramModes() {
  SetConsoleMode(in_, saved_.inputMode);
  SetConsoleMode(out_, saved_.outputMode);
  SetConsoleTextAttribute(out_, saved_.attributes);
  SetConsoleCursorInfo(out_, &saved_.cursor);
}

int64_t WindowsConsoleDevice::idleWakeMicros(int64_t nowMicros) { return Presenter::nextBlinkPhase(nowMicros); }

bool WindowsConsoleDevice::readWindow() {
  if (!cells_.readWindow()) return false;
  presenter_.windowChanged();
  return true;
}

void WindowsConsoleDevice::present(TextScreen& screen) {
  readWindow();
  presenter_.present(screen, monotonicMicros());
}

void WindowsConsoleDevice::readRecords(std::vector<Key>& keys) {
  INPUT_RECORD records[128];
  DWORD count = 0;
  while (GetNumberOfConsoleInputEvents(in_, &count) && count > 0) {
    DWORD read = 0;
    if (!ReadConsoleInputW(in_, records, static_cast<DWORD>(std::size(records)), &read) || read == 0) return;
    for (DWORD i = 0; i < read; ++i) {
      const INPUT_RECORD& record = records[i];
      if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) {
        readWindow();
        continue;
      }
      if (record.EventType != KEY_EVENT) continue;
      const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
      appendKeysForRecord(KeyRecord{key.bKeyDown != FALSE, key.wRepeatCount, key.wVirtualKeyCode,
                                    key.wVirtualScanCode, static_cast<char16_t>(key.uChar.UnicodeChar),
                                    key.dwControlKeyState},
                          keys);
    }
  }
}

InputState WindowsConsoleDevice::waitForInput(int64_t deadlineMicros, std::vector<Key>& keys) {
  const size_t before = keys.size();
  for (;;) {
    RunEvents& events = host_.runEvents();
    if (events.endingSignal() != 0) return InputState::Closed;
    int64_t now = monotonicMicros();
    int64_t wake = std::min(deadlineMicros, presenter_.blinkWake(now));
    if (longestWait_) wake = std::min(wake, now + *longestWait_);
    const HANDLE handles[] = {in_, reinterpret_cast<HANDLE>(events.wakeHandle())};
    const DWORD woke = WaitForMultipleObjects(2, handles, FALSE, waitMillisOr(now, wake, INFINITE));
    if (woke == WAIT_FAILED) return InputState::Closed;  // nothing left to wait on
    readRecords(keys);
    // A break is Ctrl+C as the keyboard gives it: readLine ends the run with it.
    for (int n = events.takeBreaks(); n > 0; --n) keys.push_back(Key::character(3));
    if (events.endingSignal() != 0) return InputState::Closed;
    if (readWindow()) presenter_.redraw();
    now = monotonicMicros();
    presenter_.blinkIfDue(now);
    if (keys.size() > before || now >= deadlineMicros) return InputState::Open;
  }
}

void WindowsConsoleDevice::handToChild(TextScreen& screen, Handover) {
  // The child writes where the cursor is, under a frame shown whole.
  present(screen);
  presenter_.showBlinkingText();
  enterChildModes();
  if (presenter_.cursorVisible()) cells_.moveCursor(presenter_.cursorRow(), presenter_.cursorColumn());
}

void WindowsConsoleDevice::takeBack() { enterProgramModes(); }

int WindowsConsoleDevice::rowsShown() const { return presenter_.frameRows(); }

// See Presenter::shellRow.
void WindowsConsoleDevice::placeCursorAfterFrame() {
  const int lastRow = presenter_.frameRows();
  SetConsoleTextAttribute(out_, saved_.attributes);
  switch (presenter_.shellRow(cells_.rowBelow(lastRow))) {
    case Presenter::ShellRow::kBelowFrame:
      cells_.moveCursor(lastRow + 1, 1);
      return;
    case Presenter::ShellRow::kLastRow:
      // The prompt comes on it in the console's own colours, as on Linux.
      cells_.clearFrameRow(lastRow);
      cells_.moveCursor(lastRow, 1);
      return;
    case Presenter::ShellRow::kNewLine: {
      DWORD written = 0;
      cells_.moveCursor(lastRow, kColumns);
      WriteConsoleW(out_, L"\r\n", 2, &written, nullptr);
      return;
    }
  }
}

}  // namespace okq
