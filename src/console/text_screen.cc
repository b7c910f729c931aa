// The print rule follows the PC's text mode: a glyph written in column 80
// leaves the cursor there with a wrap pending, so a line end after a full row
// moves down one row only; only the text window scrolls.
#include "console/text_screen.hh"

namespace okq {

TextScreen::TextScreen() { dirtyRows_.set(); }

Cell TextScreen::blankCell() const {
  return Cell{' ', static_cast<uint8_t>(foreground_ % 16), static_cast<uint8_t>(background_ % 8),
              foreground_ >= 16};
}

void TextScreen::setWindow(int top, int bottom) {
  windowTop_ = top;
  windowBottom_ = bottom;
  locate(top, 1);
}

void TextScreen::clearWindow() {
  const Cell blank = blankCell();
  auto clearRow = [&](int row) {
    cells_[row - 1].fill(blank);
    dirtyRows_.set(row - 1);
  };
  for (int row = windowTop_; row <= windowBottom_; ++row) clearRow(row);
  clearRow(kRows);
  locate(windowTop_, 1);
}

void TextScreen::locate(int row, int column) {
  cursorRow_ = row;
  cursorColumn_ = column;
  wrapPending_ = false;
}

std::bitset<kRows> TextScreen::takeDirtyRows() {
  auto rows = dirtyRows_;
  dirtyRows_.reset();
  return rows;
}

void TextScreen::scrollWindow() {
  for (int row = windowTop_; row < windowBottom_; ++row) cells_[row - 1] = cells_[row];
  cells_[windowBottom_ - 1].fill(blankCell());
  for (int row = windowTop_; row <= windowBottom_; ++row) dirtyRows_.set(row - 1);
}

void TextScreen::newLine() {
  if (cursorRow_ == windowBottom_) {
    scrollWindow();
  } else if (cursorRow_ > windowBottom_) {
    // Row 25 below the window: the window scrolls and the cursor joins its bottom row.
    scrollWindow();
    cursorRow_ = windowBottom_;
  } else {
    ++cursorRow_;
  }
  cursorColumn_ = 1;
  wrapPending_ = false;
}

void TextScreen::lineEnd() { newLine(); }

void TextScreen::putRow(int row, const Row& cells) {
  cells_[row - 1] = cells;
  dirtyRows_.set(row - 1);
}

void TextScreen::writeCell(uint8_t code) {
  if (wrapPending_) newLine();
  Cell& cell = cells_[cursorRow_ - 1][cursorColumn_ - 1];
  cell = blankCell();
  cell.code = code;
  dirtyRows_.set(cursorRow_ - 1);
  if (cursorColumn_ == kColumns) {
    wrapPending_ = true;
  } else {
    ++cursorColumn_;
  }
}

void TextScreen::putGlyph(uint8_t code) { writeCell(code); }

void TextScreen::tab() {
  // Blanks up to the next tab stop (columns 9, 17, ... 73); from column 73 on,
  // to the end of the row.
  do {
    writeCell(' ');
  } while (!wrapPending_ && (cursorColumn_ - 1) % 8 != 0);
}

void TextScreen::control(uint8_t code, PrintEffects& effects) {
  const int top = cursorRow_ <= windowBottom_ ? windowTop_ : cursorRow_;
  const int bottom = cursorRow_ <= windowBottom_ ? windowBottom_ : cursorRow_;
  switch (code) {
    case 7:  // bell
      ++effects.bells;
      break;
    case 8:   // back: one column left, nothing erased
    case 29:  // cursor left
      if (wrapPending_) {
        wrapPending_ = false;
      } else if (cursorColumn_ > 1) {
        --cursorColumn_;
      }
      break;
    case 9:
      tab();
      break;
    case 10:  // line feed and carriage return both end the line
    case 13:
      newLine();
      break;
    case 11:  // home
      locate(windowTop_, 1);
      break;
    case 12:  // clear
      clearWindow();
      break;
    case 28:  // cursor right, stopping at column 80
      if (cursorColumn_ < kColumns) ++cursorColumn_;
      break;
    case 30:  // cursor up, stopping at the window's top row
      if (cursorRow_ > top) --cursorRow_;
      wrapPending_ = false;
      break;
    case 31:  // cursor down, stopping at the window's bottom row; never scrolls
      if (cursorRow_ < bottom) ++cursorRow_;
      wrapPending_ = false;
      break;
    default:
      break;
  }
}

PrintEffects TextScreen::print(std::string_view text, bool lineEnd) {
  PrintEffects effects;
  const int room = kColumns - cursorColumn_ + 1 - (wrapPending_ ? 1 : 0);
  if (!text.empty() && cursorColumn_ > 1 && static_cast<int>(text.size()) > room) newLine();
  for (char c : text) {
    const auto code = static_cast<uint8_t>(c);
    if (isPrintControl(code)) {
      control(code, effects);
    } else {
      writeCell(code);
    }
  }
  if (lineEnd) newLine();
  return effects;
}

}  // namespace okq
