// The text screen model: 25 rows of 80 cells, each a CP437 code and a colour,
// the text window, the cursor and the current colours, and the print rule.
// It has no I/O; the device presents it. Rows and columns count from 1.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <string_view>

namespace okq {

inline constexpr int kRows = 25;
inline constexpr int kColumns = 80;

struct Cell {
  uint8_t code = ' ';
  uint8_t foreground = 7;  // 0-15 as shown
  uint8_t background = 0;  // 0-7 as shown
  bool blink = false;
  friend bool operator==(const Cell&, const Cell&) = default;
};

// What a print reports back to the console: the bell has no cell of its own.
struct PrintEffects {
  int bells = 0;
};

class TextScreen {
 public:
  TextScreen();

  // The caller has checked the ranges (the console reports bad values).
  void setWindow(int top, int bottom);
  void clearWindow();
  void setForeground(int colour) { foreground_ = colour; }
  void setBackground(int colour) { background_ = colour; }
  void locate(int row, int column);
  PrintEffects print(std::string_view text, bool lineEnd);

  // Low-level cell access for line input's echo.
  void putGlyph(uint8_t code);  // at the cursor, with the wrap rule
  void lineEnd();
  void setCursorVisible(bool visible) { cursorVisible_ = visible; }

  const Cell& cell(int row, int column) const { return cells_[row - 1][column - 1]; }
  // A row's cells as they stand, and put back as they were: for a line
  // shown over the screen for a while. Window, cursor and colours stay.
  using Row = std::array<Cell, kColumns>;
  const Row& row(int row) const { return cells_[row - 1]; }
  void putRow(int row, const Row& cells);
  int windowTop() const { return windowTop_; }
  int windowBottom() const { return windowBottom_; }
  int cursorRow() const { return cursorRow_; }
  // The cursor's column; after a glyph in column 80 it stays on 80 with a wrap pending.
  int cursorColumn() const { return cursorColumn_; }
  bool wrapPending() const { return wrapPending_; }
  int foreground() const { return foreground_; }
  int background() const { return background_; }
  bool cursorVisible() const { return cursorVisible_; }

  // Rows changed since the device last took them.
  std::bitset<kRows> takeDirtyRows();
  bool dirty() const { return dirtyRows_.any(); }
  void markAllDirty() { dirtyRows_.set(); }

 private:
  Cell blankCell() const;
  void writeCell(uint8_t code);
  void newLine();
  void scrollWindow();
  void control(uint8_t code, PrintEffects& effects);
  void tab();

  std::array<std::array<Cell, kColumns>, kRows> cells_{};
  int windowTop_ = 1;
  int windowBottom_ = 24;
  int cursorRow_ = 1;
  int cursorColumn_ = 1;
  bool wrapPending_ = false;
  int foreground_ = 7;
  int background_ = 0;
  bool cursorVisible_ = false;
  std::bitset<kRows> dirtyRows_;
};

// Codes that printText treats as controls rather than glyphs.
constexpr bool isPrintControl(uint8_t code) {
  return (code >= 7 && code <= 13) || (code >= 28 && code <= 31);
}

}  // namespace okq
