// A present is a diff of the model against the front buffer, row by row and
// only over the rows the model marked dirty (and those whose blinking cells
// change phase), so a present with nothing new costs a few comparisons and
// sends nothing. What differs goes to the sink as runs of adjacent cells.
#include "console/presenter.hh"

#include <algorithm>
#include <string>
#include <vector>

#include "console/device.hh"

namespace okq {
namespace {

// Words to rows of at most `width` characters; a word longer than that is cut.
std::vector<std::string> wrapWords(const std::string& text, int width) {
  std::vector<std::string> rows;
  std::string row;
  size_t pos = 0;
  while (pos < text.size()) {
    // With no space left, find gives npos and min turns it into the text's end; pos then passes
    // the end and the loop stops.
    const size_t end = std::min(text.find(' ', pos), text.size());
    std::string word = text.substr(pos, end - pos);
    pos = end + 1;
    // Two spaces in a row give an empty word, which is dropped.
    if (word.empty()) continue;
    if (!row.empty() && static_cast<int>(row.size() + 1 + word.size()) > width) {
      rows.push_back(row);
      row.clear();
    }
    row += (row.empty() ? "" : " ") + word;
    // With width 5, a word of 12 letters gives two rows of 5 and leaves 2 letters that the next
    // word may join. A width of 0 would never shorten the row, so callers must pass at least 1.
    while (static_cast<int>(row.size()) > width) {
      rows.push_back(row.substr(0, static_cast<size_t>(width)));
      row.erase(0, static_cast<size_t>(width));
    }
  }
  if (!row.empty()) rows.push_back(row);
  return rows;
}

// The glyphs that show nothing.
bool showsNothing(const Cell& cell) { return cell.code == ' ' || cell.code == 0 || cell.code == 255; }

}  // namespace

Presenter::Presenter(CellSink& sink) : sink_(sink) { windowChanged(); }

int64_t Presenter::nextBlinkPhase(int64_t nowMicros) {
  // Rounds down to a phase boundary and adds one phase, so the result is always later than now: at
  // 2.5 half periods it gives 3, and at exactly 3 it gives 4.
  return (nowMicros / kBlinkHalfPeriodMicros + 1) * kBlinkHalfPeriodMicros;
}

int64_t Presenter::blinkWake(int64_t nowMicros) const {
  if (!presented_ || !fits_ || blinkRows_.none()) return kNoDeadline;
  return nextBlinkPhase(nowMicros);
}

// Must run after each change of the window's size, since fits_ is worked out only here. Clearing
// noticeShown_ lets the notice appear again with the new measurements.
void Presenter::windowChanged() {
  const CellSink::Size size = sink_.size();
  fits_ = size.rows >= kNeededRows && size.columns >= kNeededColumns;
  noticeShown_ = false;
  repaintAll_ = true;
}

int Presenter::frameRows() const { return std::min(kRows, sink_.size().rows); }

void Presenter::present(TextScreen& screen, int64_t nowMicros) {
  std::bitset<kRows> rows = screen.takeDirtyRows();
  if (repaintAll_) rows.set();
  const bool shown = blinkShown(nowMicros);
  const bool phaseChanged = shown != drawnBlinkShown_;
  drawnBlinkShown_ = shown;
  // Too small a window: the front buffer still follows the model, nothing is drawn.
  const bool drawing = fits_;
  bool changed = drawing && repaintAll_;
  if (changed) sink_.clearOutsideFrame();
  for (int row = 1; row <= kRows; ++row) {
    const bool dirty = rows.test(row - 1);
    if (!dirty && !(phaseChanged && blinkRows_.test(row - 1))) continue;
    std::bitset<kColumns> redrawn;
    bool rowBlinks = false;
    for (int column = 1; column <= kColumns; ++column) {
      Cell& old = front_[row - 1][column - 1];
      // A row visited only for its blink phase is compared with itself, so just its blinking cells
      // are redrawn.
      const Cell cell = dirty ? screen.cell(row, column) : old;
      if (repaintAll_ || cell != old || (phaseChanged && cell.blink)) redrawn.set(column - 1);
      old = cell;
      rowBlinks = rowBlinks || cell.blink;
    }
    blinkRows_.set(row - 1, rowBlinks);
    if (drawing && redrawn.any()) {
      drawRuns(row, redrawn, shown);
      changed = true;
    }
  }

  const bool visible = screen.cursorVisible();
  // A hidden cursor that moves is no change worth a flush; its new place is still stored below.
  if (visible != cursorVisible_ ||
      (visible && (screen.cursorRow() != cursorRow_ || screen.cursorColumn() != cursorColumn_))) {
    changed = true;
  }
  cursorVisible_ = visible;
  cursorRow_ = screen.cursorRow();
  cursorColumn_ = screen.cursorColumn();
  presented_ = true;
  // Rung before the check for a window that is too small, so the bell sounds there too.
  if (bellPending_) {
    bellPending_ = false;
    sink_.ringBell();
  }
  if (!drawing) {
    if (!noticeShown_) showNotice();
    return;  // repaintAll_ stays: the first frame that fits is drawn whole
  }
  if (changed) {
    placeCursor();
    // The flush is told whether this was a full repaint, so repaintAll_ may be cleared only after
    // it.
    sink_.flush(repaintAll_);
  }
  repaintAll_ = false;
}

// Draws from the front buffer, which must already hold the new cells. The bits count from 0 and
// the sink's columns from 1: bits 3, 4 and 7 become a run of two cells at column 4 and a run of
// one at column 8.
void Presenter::drawRuns(int row, const std::bitset<kColumns>& columns, bool blinkOn) {
  const auto& cells = front_[row - 1];
  for (int start = 0; start < kColumns;) {
    if (!columns.test(start)) {
      ++start;
      continue;
    }
    int end = start;
    while (end < kColumns && columns.test(end)) ++end;
    sink_.drawCells(row, start + 1, std::span<const Cell>(cells.data() + start, end - start), blinkOn);
    start = end;
  }
}

// Leaves the flush to its callers. Recording the drawn phase keeps the next present or blinkIfDue
// from sending the same cells again.
void Presenter::drawBlinking(bool blinkOn) {
  for (int row = 1; row <= kRows; ++row) {
    if (!blinkRows_.test(row - 1)) continue;
    std::bitset<kColumns> blinking;
    for (int column = 0; column < kColumns; ++column) blinking.set(column, front_[row - 1][column].blink);
    drawRuns(row, blinking, blinkOn);
  }
  drawnBlinkShown_ = blinkOn;
  placeCursor();
}

void Presenter::blinkIfDue(int64_t nowMicros) {
  // Before the first present and after a child, the next present draws.
  if (!presented_ || repaintAll_ || !fits_ || blinkRows_.none()) return;
  const bool shown = blinkShown(nowMicros);
  // Repeated calls within one phase send nothing.
  if (shown == drawnBlinkShown_) return;
  drawBlinking(shown);
  sink_.flush(false);
}

// Shows the blinking cells whatever the clock says; a later blinkIfDue in the hidden phase takes
// them away again.
void Presenter::showBlinkingText() {
  if (!fits_) return;
  drawBlinking(true);
  sink_.flush(false);
}

void Presenter::redraw() {
  if (!presented_) return;  // the first present draws
  if (!fits_) {
    showNotice();
    return;
  }
  drawWhole();
}

// Repeats the front buffer in the phase last drawn and does not ask the model, so changes made
// since the last present wait for the next one.
void Presenter::drawWhole() {
  sink_.clearOutsideFrame();
  std::bitset<kColumns> all;
  all.set();
  for (int row = 1; row <= kRows; ++row) drawRuns(row, all, drawnBlinkShown_);
  placeCursor();
  sink_.flush(true);
  repaintAll_ = false;
}

void Presenter::showNotice() {
  const CellSink::Size size = sink_.size();
  const std::string lines[] = {
      "Please make this window at least " + std::to_string(kNeededColumns) + " x " + std::to_string(kNeededRows),
      "(it is now " + std::to_string(size.columns) + " x " + std::to_string(size.rows) + ")"};
  std::vector<std::string> rows;
  for (const std::string& line : lines) {
    // A window reporting 0 columns is wrapped as if it had 1, which keeps wrapWords from looping
    // forever.
    for (std::string& row : wrapWords(line, std::max(size.columns, 1))) rows.push_back(std::move(row));
  }
  sink_.clearWindow();
  // Centres the notice: 2 rows in a window of 10 give top 4 and are drawn on rows 5 and 6. When
  // there are more rows than the window has, top is 0 and the loop drops the rest.
  const int top = std::max(0, (size.rows - static_cast<int>(rows.size())) / 2);
  for (size_t i = 0; i < rows.size() && top + static_cast<int>(i) < size.rows; ++i) {
    const int column = std::max(0, (size.columns - static_cast<int>(rows[i].size())) / 2);
    sink_.drawText(top + static_cast<int>(i) + 1, column + 1, rows[i]);
  }
  sink_.placeCursor(false, 1, 1);
  sink_.flush(true);
  // Keeps later presents from drawing the notice again until windowChanged; redraw draws it
  // regardless.
  noticeShown_ = true;
}

Presenter::ShellRow Presenter::shellRow(bool rowBelowFrame) const {
  if (rowBelowFrame) return ShellRow::kBelowFrame;
  const int lastRow = frameRows();
  // Without this a sink of 0 rows would index the front buffer at -1.
  if (lastRow < 1) return ShellRow::kNewLine;
  const auto& cells = front_[lastRow - 1];
  // Only the characters count, not their colours: a last row of coloured blanks is still free for
  // the shell.
  return std::all_of(cells.begin(), cells.end(), showsNothing) ? ShellRow::kLastRow : ShellRow::kNewLine;
}

}  // namespace okq
