// Presenting writes each row that changed as one WriteConsoleOutputW call.
// Waiting is one WaitForMultipleObjects on the console input and the control
// handler's event, timed to the caller's deadline and the next blink phase.
#include "console/windows/console_device_win32.hh"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <stdexcept>
#include <string>

#include "console/cp437.hh"
#include "console/ticks.hh"
#include "console/windows/clock_win32.hh"
#include "console/windows/key_record.hh"
#include "console/windows/spawn_win32.hh"

namespace okq {
namespace {

// What the control handler saw; it runs on a thread of its own.
std::atomic<int> breakPresses{0};
std::atomic<bool> consoleClosing{false};
HANDLE controlEvent = nullptr;

BOOL WINAPI onControl(DWORD type) {
  switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      breakPresses.fetch_add(1);
      SetEvent(controlEvent);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      consoleClosing.store(true);
      SetEvent(controlEvent);
      // Windows ends the process when this returns: give the run the time
      // to unwind and put the console back first.
      Sleep(2'000);
      return TRUE;
    default:
      return FALSE;
  }
}

// The colours of the text screen are the console's own attribute bits:
// blue 1, green 2, red 4, bright 8, background four bits up.
WORD attributeOf(const Cell& cell, bool blinkOn) {
  const int foreground = (cell.blink && !blinkOn) ? cell.background : cell.foreground;
  return static_cast<WORD>((foreground & 15) | ((cell.background & 7) << 4));
}

CHAR_INFO charInfoOf(const Cell& cell, bool blinkOn) {
  CHAR_INFO info{};
  // Every CP437 glyph is in the Basic Multilingual Plane: one UTF-16 unit.
  info.Char.UnicodeChar = static_cast<WCHAR>(cp437ToUnicode(cell.code));
  info.Attributes = attributeOf(cell, blinkOn);
  return info;
}

// Wine's console on a terminal can leave the input handle unsignalled with a
// record waiting (seen: a key read only once the next one came), so no wait
// trusts it longer than this; the records are counted again after it.
constexpr int64_t kLongestWaitMicros = 100'000;

// A child that a break or a closing window is for gets this long to end by
// itself (the archiver removes its temporary file) before its job is ended.
constexpr int64_t kChildGraceMicros = 2'000'000;
// How long after the child's end a break it ended with may still reach the
// control handler.
constexpr DWORD kLateBreakMillis = 100;
// A closing window ends the run as a hang-up does on Linux, with the same
// number, so that the exit status is the same 129.
constexpr int kHangUpSignal = 1;

DWORD waitTimeout(int64_t now, int64_t wake) {
  if (wake <= now) return 0;
  // Rounded up, so that a wake never comes early and turns into a busy loop.
  return static_cast<DWORD>((std::min(wake - now, kLongestWaitMicros) + 999) / 1000);
}

}  // namespace

WindowsConsoleDevice::WindowsConsoleDevice()
    : in_(GetStdHandle(STD_INPUT_HANDLE)), out_(GetStdHandle(STD_OUTPUT_HANDLE)) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleMode(in_, &saved_.inputMode)) throw std::runtime_error("standard input is not a console");
  if (!GetConsoleMode(out_, &saved_.outputMode) || !GetConsoleScreenBufferInfo(out_, &info)) {
    throw std::runtime_error("standard output is not a console");
  }
  saved_.inputCodePage = GetConsoleCP();
  saved_.outputCodePage = GetConsoleOutputCP();
  GetConsoleCursorInfo(out_, &saved_.cursor);
  saved_.attributes = info.wAttributes;
  controlEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  SetConsoleCtrlHandler(onControl, TRUE);
  enterProgramModes();
  readWindow();
}

WindowsConsoleDevice::~WindowsConsoleDevice() {
  if (presented_ && fits_) {
    redrawBlinking(true);
    placeCursorAfterFrame();
  }
  leaveProgramModes();
  SetConsoleCP(saved_.inputCodePage);
  SetConsoleOutputCP(saved_.outputCodePage);
  SetConsoleCtrlHandler(onControl, FALSE);
  // Keys typed but never read are not left for the shell.
  FlushConsoleInputBuffer(in_);
  CloseHandle(controlEvent);
  controlEvent = nullptr;
}

void WindowsConsoleDevice::enterProgramModes() {
  // Key records only: no line editing, no echo, Ctrl+C as a key, and window
  // size changes reported as records.
  SetConsoleMode(in_, ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS);
  // No wrap at the right edge: the cells are written in place, never as text.
  SetConsoleMode(out_, saved_.outputMode & ~static_cast<DWORD>(ENABLE_WRAP_AT_EOL_OUTPUT));
  repaintAll_ = true;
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

int64_t WindowsConsoleDevice::monotonicMicros() { return monotonicClockMicros(); }

int64_t WindowsConsoleDevice::microsSinceMidnight() { return localMicrosSinceMidnight(); }

int64_t WindowsConsoleDevice::idleWakeMicros() {
  const int64_t now = monotonicMicros();
  if (presented_ && fits_ && blinkRows_.any()) return (now / kBlinkHalfPeriodMicros + 1) * kBlinkHalfPeriodMicros;
  return now + kIdleWakeMicros;
}

bool WindowsConsoleDevice::readWindow() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(out_, &info)) return false;
  const bool changed = info.srWindow.Left != window_.Left || info.srWindow.Top != window_.Top ||
                       info.srWindow.Right != window_.Right || info.srWindow.Bottom != window_.Bottom;
  window_ = info.srWindow;
  bufferSize_ = info.dwSize;
  fits_ = window_.Right - window_.Left + 1 >= kNeededColumns && window_.Bottom - window_.Top + 1 >= kNeededRows;
  if (changed) {
    noticeShown_ = false;
    repaintAll_ = true;
  }
  return changed;
}

void WindowsConsoleDevice::writeRow(int row, bool blinkOn) {
  if (row > window_.Bottom - window_.Top + 1) return;  // a 24-row window leaves off row 25
  CHAR_INFO cells[kColumns];
  for (int column = 1; column <= kColumns; ++column) {
    cells[column - 1] = charInfoOf(shown_[row - 1][column - 1], blinkOn);
  }
  const SHORT y = static_cast<SHORT>(window_.Top + row - 1);
  SMALL_RECT region{window_.Left, y, static_cast<SHORT>(window_.Left + kColumns - 1), y};
  WriteConsoleOutputW(out_, cells, COORD{kColumns, 1}, COORD{0, 0}, &region);
}

void WindowsConsoleDevice::drawAll() {
  for (int row = 1; row <= kRows; ++row) writeRow(row, drawnBlinkShown_);
  placeCursor();
  repaintAll_ = false;
}

void WindowsConsoleDevice::drawNotice() {
  const int width = window_.Right - window_.Left + 1;
  const int height = window_.Bottom - window_.Top + 1;
  const std::string lines[] = {
      "Please make this window at least " + std::to_string(kNeededColumns) + " x " + std::to_string(kNeededRows),
      "(it is now " + std::to_string(width) + " x " + std::to_string(height) + ")"};
  DWORD written = 0;
  for (int y = 0; y < height; ++y) {
    const COORD at{window_.Left, static_cast<SHORT>(window_.Top + y)};
    FillConsoleOutputCharacterW(out_, L' ', static_cast<DWORD>(width), at, &written);
    FillConsoleOutputAttribute(out_, saved_.attributes, static_cast<DWORD>(width), at, &written);
  }
  const int top = std::max(0, (height - 2) / 2);
  for (int i = 0; i < 2 && top + i < height; ++i) {
    const std::string& line = lines[i];
    const int shown = std::min<int>(static_cast<int>(line.size()), width);
    const COORD at{static_cast<SHORT>(window_.Left + std::max(0, (width - shown) / 2)),
                   static_cast<SHORT>(window_.Top + top + i)};
    const std::wstring wide(line.begin(), line.begin() + shown);  // ASCII only
    WriteConsoleOutputCharacterW(out_, wide.data(), static_cast<DWORD>(shown), at, &written);
  }
  CONSOLE_CURSOR_INFO hidden{saved_.cursor.dwSize, FALSE};
  SetConsoleCursorInfo(out_, &hidden);
  noticeShown_ = true;
}

void WindowsConsoleDevice::redrawBlinking(bool blinkOn) {
  for (int row = 1; row <= kRows; ++row) {
    if (blinkRows_.test(row - 1)) writeRow(row, blinkOn);
  }
  drawnBlinkShown_ = blinkOn;
}

void WindowsConsoleDevice::placeCursor() {
  CONSOLE_CURSOR_INFO cursor{saved_.cursor.dwSize, cursorVisible_ ? TRUE : FALSE};
  SetConsoleCursorInfo(out_, &cursor);
  if (cursorVisible_) {
    SetConsoleCursorPosition(out_, COORD{static_cast<SHORT>(window_.Left + cursorColumn_ - 1),
                                         static_cast<SHORT>(window_.Top + cursorRow_ - 1)});
  }
}

void WindowsConsoleDevice::present(TextScreen& screen) {
  readWindow();
  std::bitset<kRows> rows = screen.takeDirtyRows();
  if (repaintAll_) rows.set();
  const bool shown = blinkShown(monotonicMicros());
  const bool phaseChanged = shown != drawnBlinkShown_;
  drawnBlinkShown_ = shown;
  for (int row = 1; row <= kRows; ++row) {
    const bool dirty = rows.test(row - 1);
    bool changed = false;
    bool rowBlinks = false;
    for (int column = 1; column <= kColumns; ++column) {
      Cell& old = shown_[row - 1][column - 1];
      const Cell cell = dirty ? screen.cell(row, column) : old;
      changed = changed || cell != old || (phaseChanged && cell.blink);
      old = cell;
      rowBlinks = rowBlinks || cell.blink;
    }
    blinkRows_.set(row - 1, rowBlinks);
    if (fits_ && (repaintAll_ || changed)) writeRow(row, shown);
  }
  cursorVisible_ = screen.cursorVisible();
  cursorRow_ = screen.cursorRow();
  cursorColumn_ = screen.cursorColumn();
  presented_ = true;
  if (bellPending_) {
    bellPending_ = false;
    MessageBeep(MB_OK);
  }
  if (!fits_) {
    if (!noticeShown_) drawNotice();
    return;  // repaintAll_ stays: the first frame that fits is drawn whole
  }
  placeCursor();
  repaintAll_ = false;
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
    if (consoleClosing.load()) return InputState::Closed;
    int64_t now = monotonicMicros();
    int64_t wake = deadlineMicros;
    if (presented_ && fits_ && blinkRows_.any()) {
      wake = std::min(wake, (now / kBlinkHalfPeriodMicros + 1) * kBlinkHalfPeriodMicros);
    }
    const HANDLE handles[] = {in_, controlEvent};
    const DWORD woke = WaitForMultipleObjects(2, handles, FALSE, waitTimeout(now, wake));
    if (woke == WAIT_FAILED) return InputState::Closed;  // nothing left to wait on
    readRecords(keys);
    // A break is Ctrl+C as the keyboard gives it: readLine ends the run with it.
    for (int n = breakPresses.exchange(0); n > 0; --n) keys.push_back(Key::character(3));
    if (consoleClosing.load()) return InputState::Closed;
    if (presented_ && readWindow()) {
      if (fits_) drawAll(); else drawNotice();
    }
    now = monotonicMicros();
    if (presented_ && fits_ && !repaintAll_ && blinkRows_.any() && blinkShown(now) != drawnBlinkShown_) {
      redrawBlinking(blinkShown(now));
    }
    if (keys.size() > before || now >= deadlineMicros) return InputState::Open;
  }
}

ChildResult WindowsConsoleDevice::runChild(const std::vector<std::string>& argv, TextScreen& screen) {
  // The child writes where the cursor is, under a frame shown whole.
  present(screen);
  if (fits_) redrawBlinking(true);
  placeCursor();
  enterChildModes();
  if (cursorVisible_) SetConsoleCursorPosition(out_, COORD{static_cast<SHORT>(window_.Left + cursorColumn_ - 1),
                                                           static_cast<SHORT>(window_.Top + cursorRow_ - 1)});
  breakPresses.store(0);
  WindowsChild child(argv);
  const int interruptedBy = waitForChild(child);
  ChildResult result = child.result();
  result.interruptedBy = interruptedBy;
  enterProgramModes();
  return result;
}

// A break while the child runs has reached the child too (it shares the
// console); it gets kChildGraceMicros to end before its job is ended, and a
// second break ends it at once. The run then ends as after SIGINT on Linux.
int WindowsConsoleDevice::waitForChild(WindowsChild& child) {
  int interruptedBy = 0;
  int64_t endAt = kNoDeadline;
  const auto stop = [&](int signal, int64_t at) {
    if (interruptedBy == 0) interruptedBy = signal;
    endAt = std::min(endAt, at);
  };
  while (child.started()) {
    const int64_t now = monotonicMicros();
    const DWORD timeout = endAt == kNoDeadline ? INFINITE : waitTimeout(now, endAt);
    if (child.wait(controlEvent, timeout)) break;
    if (breakPresses.exchange(0) > 0) stop(SIGINT, interruptedBy != 0 ? 0 : now + kChildGraceMicros);
    // The window closes in a few seconds whatever is done: no grace.
    if (consoleClosing.load()) stop(kHangUpSignal, 0);
    if (monotonicMicros() >= endAt) child.terminate();
  }
  // A break that came as the child ended still ends the run. The handler
  // runs on a thread the console starts for it, so a child that the same
  // break ended may be seen to end first: the handler gets a moment.
  if (interruptedBy == 0 && breakPresses.load() == 0) WaitForSingleObject(controlEvent, kLateBreakMillis);
  if (interruptedBy == 0 && breakPresses.exchange(0) > 0) interruptedBy = SIGINT;
  if (interruptedBy == 0 && consoleClosing.load()) interruptedBy = kHangUpSignal;
  return interruptedBy;
}

int WindowsConsoleDevice::rowsShown() const { return std::min(kRows, window_.Bottom - window_.Top + 1); }

void WindowsConsoleDevice::placeCursorAfterFrame() {
  const int frameRows = rowsShown();
  SetConsoleTextAttribute(out_, saved_.attributes);
  const int below = window_.Top + frameRows;
  if (below < bufferSize_.Y) {
    SetConsoleCursorPosition(out_, COORD{window_.Left, static_cast<SHORT>(below)});
    return;
  }
  // No row below the frame: the last row when it is blank, else a line end
  // that moves the frame up by one.
  const int lastRow = frameRows;
  const bool blank = std::all_of(shown_[lastRow - 1].begin(), shown_[lastRow - 1].end(),
                                 [](const Cell& cell) { return cell.code == ' ' || cell.code == 0; });
  SetConsoleCursorPosition(out_, COORD{window_.Left, static_cast<SHORT>(window_.Top + lastRow - 1)});
  if (!blank) {
    DWORD written = 0;
    SetConsoleCursorPosition(out_, COORD{static_cast<SHORT>(window_.Left + kColumns - 1),
                                         static_cast<SHORT>(window_.Top + lastRow - 1)});
    WriteConsoleW(out_, L"\r\n", 2, &written, nullptr);
  }
}

}  // namespace okq
