#include "devices/windows_console/console_cells_win32.hh"

#include <algorithm>
#include <string>

#include "console/cp437.hh"

namespace okq {
namespace {

// The colours of the text screen are the console's own attribute bits:
// blue 1, green 2, red 4, bright 8, background four bits up.
WORD attributeOf(const Cell& cell, bool blinkShown) {
  const int foreground = (cell.blink && !blinkShown) ? cell.background : cell.foreground;
  return static_cast<WORD>((foreground & 15) | ((cell.background & 7) << 4));
}

}  // namespace

ConsoleCells::ConsoleCells(HANDLE out, WORD ownAttributes, DWORD cursorSize)
    : out_(out), ownAttributes_(ownAttributes), cursorSize_(cursorSize) {}

bool ConsoleCells::readWindow() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(out_, &info)) return false;
  const Size before = size();
  window_ = info.srWindow;
  bufferSize_ = info.dwSize;
  const Size now = size();
  // The cells stay where they were first drawn: the window scrolled back
  // over the buffer's history is only looked through, never drawn into,
  // so that no copy of the frame lands there. A window grown past the
  // buffer's end moves them up as far as it must.
  if (!placed_) {
    origin_ = COORD{window_.Left, window_.Top};
    placed_ = true;
  }
  origin_.Y = static_cast<SHORT>(std::max(0, std::min<int>(origin_.Y, bufferSize_.Y - now.rows)));
  origin_.X = static_cast<SHORT>(std::max(0, std::min<int>(origin_.X, bufferSize_.X - now.columns)));
  return now.rows != before.rows || now.columns != before.columns;
}

CellSink::Size ConsoleCells::size() const {
  return {window_.Bottom - window_.Top + 1, window_.Right - window_.Left + 1};
}

void ConsoleCells::drawCells(int row, int column, std::span<const Cell> cells, bool blinkShown) {
  if (row > size().rows || cells.empty()) return;  // a 24-row window leaves off row 25
  CHAR_INFO line[kColumns];
  const size_t count = std::min(cells.size(), std::size(line));
  for (size_t i = 0; i < count; ++i) {
    // Every CP437 glyph is in the Basic Multilingual Plane: one UTF-16 unit.
    line[i].Char.UnicodeChar = static_cast<WCHAR>(cp437ToUnicode(cells[i].code));
    line[i].Attributes = attributeOf(cells[i], blinkShown);
  }
  const SHORT y = static_cast<SHORT>(origin_.Y + row - 1);
  const SHORT x = static_cast<SHORT>(origin_.X + column - 1);
  SMALL_RECT region{x, y, static_cast<SHORT>(x + count - 1), y};
  WriteConsoleOutputW(out_, line, COORD{static_cast<SHORT>(count), 1}, COORD{0, 0}, &region);
}

void ConsoleCells::moveCursor(int row, int column) {
  SetConsoleCursorPosition(out_, COORD{static_cast<SHORT>(origin_.X + column - 1),
                                       static_cast<SHORT>(origin_.Y + row - 1)});
}

void ConsoleCells::clearFrameRow(int row) { blank(row, 1, kColumns); }

void ConsoleCells::placeCursor(bool visible, int row, int column) {
  CONSOLE_CURSOR_INFO cursor{cursorSize_, visible ? TRUE : FALSE};
  SetConsoleCursorInfo(out_, &cursor);
  if (visible) moveCursor(row, column);
}

void ConsoleCells::blank(int row, int column, int count) {
  if (count <= 0) return;
  DWORD written = 0;
  const COORD at{static_cast<SHORT>(origin_.X + column - 1), static_cast<SHORT>(origin_.Y + row - 1)};
  FillConsoleOutputCharacterW(out_, L' ', static_cast<DWORD>(count), at, &written);
  FillConsoleOutputAttribute(out_, ownAttributes_, static_cast<DWORD>(count), at, &written);
}

void ConsoleCells::clearOutsideFrame() {
  const Size window = size();
  for (int row = 1; row <= window.rows; ++row) {
    if (row <= kRows) {
      blank(row, kColumns + 1, window.columns - kColumns);
    } else {
      blank(row, 1, window.columns);
    }
  }
}

void ConsoleCells::clearWindow() {
  const Size window = size();
  for (int row = 1; row <= window.rows; ++row) blank(row, 1, window.columns);
}

void ConsoleCells::drawText(int row, int column, std::string_view text) {
  const std::wstring wide(text.begin(), text.end());  // ASCII only
  DWORD written = 0;
  const COORD at{static_cast<SHORT>(origin_.X + column - 1), static_cast<SHORT>(origin_.Y + row - 1)};
  WriteConsoleOutputCharacterW(out_, wide.data(), static_cast<DWORD>(wide.size()), at, &written);
}

}  // namespace okq
