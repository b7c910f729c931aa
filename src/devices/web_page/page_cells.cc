// A cell goes to the page as one 32-bit word: its Unicode glyph in the low
// 21 bits, then the foreground (4 bits), the background (3 bits), the blink
// and whether the blink's phase hides it now.
#include "devices/web_page/page_cells.hh"

#include <emscripten.h>

#include "console/cp437.hh"

namespace okq {
namespace {

EM_JS(void, pageDrawCells, (int row, int column, const uint32_t* cells, int count), {
  Module.okqPage.drawCells(row, column, HEAPU32.subarray(cells >> 2, (cells >> 2) + count));
});
EM_JS(void, pagePlaceCursor, (int visible, int row, int column), {
  Module.okqPage.placeCursor(visible != 0, row, column);
});
EM_JS(void, pageRingBell, (), { Module.okqPage.ringBell(); });
EM_JS(void, pageFlush, (), { Module.okqPage.flush(); });

uint32_t packed(const Cell& cell, bool blinkShown) {
  return static_cast<uint32_t>(cp437ToUnicode(cell.code)) | (uint32_t{cell.foreground} & 15) << 21 |
         (uint32_t{cell.background} & 7) << 25 | uint32_t{cell.blink} << 28 |
         uint32_t{cell.blink && !blinkShown} << 29;
}

}  // namespace

void PageCells::drawCells(int row, int column, std::span<const Cell> cells, bool blinkShown) {
  packed_.clear();
  for (const Cell& cell : cells) packed_.push_back(packed(cell, blinkShown));
  pageDrawCells(row, column, packed_.data(), static_cast<int>(packed_.size()));
}

void PageCells::placeCursor(bool visible, int row, int column) { pagePlaceCursor(visible, row, column); }

void PageCells::ringBell() { pageRingBell(); }

void PageCells::clearWindow() {
  const std::vector<Cell> blankRow(kColumns, Cell{});
  for (int row = 1; row <= kRows; ++row) drawCells(row, 1, blankRow, true);
}

void PageCells::drawText(int row, int column, std::string_view text) {
  std::vector<Cell> cells;
  for (char c : text) cells.push_back(Cell{static_cast<uint8_t>(c)});
  drawCells(row, column, cells, true);
}

void PageCells::flush(bool) { pageFlush(); }

}  // namespace okq
