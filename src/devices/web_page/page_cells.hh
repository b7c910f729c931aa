// The page's screen as a cell sink: each run of cells the presenter sends
// goes to the page's script (web/page.js), which paints it on the canvas in
// the page's CP437 font and keeps the cells in the page as elements that the
// page and its tests read. The window is always 80 by 25.
#pragma once

#include <cstdint>
#include <vector>

#include "console/cell_sink.hh"

namespace okq {

class PageCells : public CellSink {
 public:
  Size size() const override { return {kRows, kColumns}; }
  void drawCells(int row, int column, std::span<const Cell> cells, bool blinkShown) override;
  void placeCursor(bool visible, int row, int column) override;
  void ringBell() override;
  // The page has nothing outside the frame.
  void clearOutsideFrame() override {}
  void clearWindow() override;
  void drawText(int row, int column, std::string_view text) override;
  void flush(bool whole) override;

 private:
  std::vector<uint32_t> packed_;
};

}  // namespace okq
