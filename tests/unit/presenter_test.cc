// The presenter against a sink that records what it was told and keeps the
// window as a terminal would show it: the diff against the front buffer, the
// blink phases, the small-window notice and the rule for the end of the run.
#include "console/presenter.hh"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/device.hh"

namespace okq {
namespace {

constexpr int64_t kHalf = Presenter::kBlinkHalfPeriodMicros;

class RecordingSink : public CellSink {
 public:
  struct Run {
    int row, column, count;
    bool blinkShown;
    friend bool operator==(const Run&, const Run&) = default;
  };
  // A cell as the window shows it: the glyph, or a blank where only the
  // background shows.
  struct Shown {
    uint8_t code = ' ';
    uint8_t foreground = 7;
    uint8_t background = 0;
  };

  explicit RecordingSink(int rows = 25, int columns = 80) { resize(rows, columns); }
  void resize(int rows, int columns) {
    size_ = {rows, columns};
    window_.assign(static_cast<size_t>(rows), std::vector<Shown>(static_cast<size_t>(columns)));
  }

  Size size() const override { return size_; }
  void drawCells(int row, int column, std::span<const Cell> cells, bool blinkShown) override {
    runs.push_back({row, column, static_cast<int>(cells.size()), blinkShown});
    for (const Cell& cell : cells) {
      const bool glyph = blinkShown || !cell.blink;
      if (row <= size_.rows && column <= size_.columns) {
        window_[row - 1][column - 1] = {glyph ? cell.code : uint8_t{' '}, glyph ? cell.foreground : cell.background,
                                        cell.background};
      }
      ++column;
    }
  }
  void placeCursor(bool visible, int row, int column) override {
    cursorVisible = visible;
    cursorRow = row;
    cursorColumn = column;
  }
  void ringBell() override { events.push_back("bell"); }
  void clearOutsideFrame() override { events.push_back("clear outside"); }
  void clearWindow() override {
    events.push_back("clear window");
    resize(size_.rows, size_.columns);
  }
  void drawText(int row, int column, std::string_view text) override {
    texts.push_back(std::to_string(row) + "," + std::to_string(column) + " " + std::string(text));
  }
  void flush(bool whole) override { events.push_back(whole ? "flush whole" : "flush"); }

  const Shown& at(int row, int column) const { return window_[row - 1][column - 1]; }
  std::string rowText(int row, int column, int count) const {
    std::string text;
    for (int c = column; c < column + count; ++c) text += static_cast<char>(at(row, c).code);
    return text;
  }
  void forget() {
    runs.clear();
    events.clear();
    texts.clear();
  }

  std::vector<Run> runs;
  std::vector<std::string> events;
  std::vector<std::string> texts;
  bool cursorVisible = false;
  int cursorRow = 0;
  int cursorColumn = 0;

 private:
  Size size_;
  std::vector<std::vector<Shown>> window_;
};

void printAt(TextScreen& screen, int row, int column, std::string_view text) {
  screen.locate(row, column);
  screen.print(text, false);
}

int cellsDrawn(const RecordingSink& sink) {
  int count = 0;
  for (const auto& run : sink.runs) count += run.count;
  return count;
}

TEST(Presenter, TheFirstPresentDrawsTheWholeFrameThenOnlyWhatChanged) {
  RecordingSink sink;
  Presenter presenter(sink);
  TextScreen screen;
  screen.setForeground(14);
  screen.setBackground(1);
  printAt(screen, 3, 10, "HELLO");
  screen.setCursorVisible(true);
  screen.locate(16, 36);
  presenter.present(screen, 0);
  EXPECT_EQ(cellsDrawn(sink), 80 * 25);
  EXPECT_EQ(sink.events, (std::vector<std::string>{"clear outside", "flush whole"}));
  EXPECT_EQ(sink.rowText(3, 10, 5), "HELLO");
  EXPECT_EQ(sink.at(3, 10).foreground, 14);
  EXPECT_EQ(sink.at(3, 10).background, 1);
  EXPECT_TRUE(sink.cursorVisible);
  EXPECT_EQ(sink.cursorRow, 16);
  EXPECT_EQ(sink.cursorColumn, 36);

  // Row 3 is rewritten with the same text but two letters: only they go out,
  // as two runs.
  sink.forget();
  printAt(screen, 3, 10, "JELLY");
  presenter.present(screen, 1);
  EXPECT_EQ(sink.runs, (std::vector<RecordingSink::Run>{{3, 10, 1, true}, {3, 14, 1, true}}));
  EXPECT_EQ(sink.events, (std::vector<std::string>{"flush"}));
  EXPECT_EQ(sink.rowText(3, 10, 5), "JELLY");

  // Nothing new: nothing sent, not even a flush.
  sink.forget();
  presenter.present(screen, 2);
  EXPECT_TRUE(sink.runs.empty());
  EXPECT_TRUE(sink.events.empty());

  // The cursor alone moved: no cells, the cursor placed, a flush.
  screen.locate(17, 1);
  presenter.present(screen, 3);
  EXPECT_TRUE(sink.runs.empty());
  EXPECT_EQ(sink.events, (std::vector<std::string>{"flush"}));
  EXPECT_EQ(sink.cursorRow, 17);
}

TEST(Presenter, BlinkingCellsShowAndBlankInPhasesBetweenPresents) {
  RecordingSink sink;
  Presenter presenter(sink);
  TextScreen screen;
  EXPECT_EQ(presenter.blinkWake(0), kNoDeadline);  // nothing presented yet
  screen.setForeground(14 + 16);  // blinking yellow
  screen.setBackground(1);
  printAt(screen, 1, 32, "ZEPHYRA");
  presenter.present(screen, 0);
  ASSERT_TRUE(screen.cell(1, 32).blink);
  EXPECT_EQ(sink.rowText(1, 32, 7), "ZEPHYRA");
  EXPECT_EQ(presenter.blinkWake(10), kHalf);

  sink.forget();
  presenter.blinkIfDue(kHalf - 1);
  EXPECT_TRUE(sink.runs.empty());
  presenter.blinkIfDue(kHalf);
  // Only the blinking run is redrawn, its glyphs gone, its background kept.
  EXPECT_EQ(sink.runs, (std::vector<RecordingSink::Run>{{1, 32, 7, false}}));
  EXPECT_EQ(sink.events, (std::vector<std::string>{"flush"}));
  EXPECT_EQ(sink.rowText(1, 32, 7), "       ");
  EXPECT_EQ(sink.at(1, 32).foreground, 1);
  EXPECT_EQ(presenter.blinkWake(kHalf), 2 * kHalf);

  // A present in the dark phase draws new blinking text dark as well.
  sink.forget();
  printAt(screen, 2, 1, "B");
  presenter.present(screen, kHalf + 5);
  EXPECT_EQ(sink.runs, (std::vector<RecordingSink::Run>{{2, 1, 1, false}}));
  EXPECT_EQ(sink.rowText(2, 1, 1), " ");

  sink.forget();
  presenter.blinkIfDue(2 * kHalf);
  EXPECT_EQ(sink.runs, (std::vector<RecordingSink::Run>{{1, 32, 7, true}, {2, 1, 1, true}}));
  EXPECT_EQ(sink.rowText(1, 32, 7), "ZEPHYRA");

  // Before a child and at the end, the blinking text shows.
  presenter.blinkIfDue(3 * kHalf);
  presenter.showBlinkingText();
  EXPECT_EQ(sink.rowText(1, 32, 7), "ZEPHYRA");

  // Once nothing blinks, no wake is asked for.
  screen.setForeground(7);
  printAt(screen, 1, 32, "ZEPHYRA");
  printAt(screen, 2, 1, "B");
  presenter.present(screen, 4 * kHalf);
  EXPECT_EQ(presenter.blinkWake(4 * kHalf), kNoDeadline);
}

TEST(Presenter, ASmallWindowShowsTheNoticeAndTheFrameComesBackWholeAndCurrent) {
  RecordingSink sink(20, 70);
  Presenter presenter(sink);
  TextScreen screen;
  printAt(screen, 5, 1, "BEFORE");
  presenter.ringBell();
  presenter.present(screen, 0);
  EXPECT_FALSE(presenter.fits());
  EXPECT_TRUE(sink.runs.empty());
  // The two lines centred: rows 10 and 11 of 20; 40 and 19 characters in 70 columns.
  EXPECT_EQ(sink.texts, (std::vector<std::string>{"10,16 Please make this window at least 80 x 24", "11,26 (it is now 70 x 20)"}));
  EXPECT_EQ(sink.events, (std::vector<std::string>{"bell", "clear window", "flush whole"}));
  EXPECT_FALSE(sink.cursorVisible);

  // The run goes on underneath: nothing is drawn, the notice stays as it is.
  sink.forget();
  printAt(screen, 5, 1, "AFTER ");
  presenter.present(screen, 1);
  EXPECT_TRUE(sink.runs.empty());
  EXPECT_TRUE(sink.texts.empty());

  // Large enough (24 rows is): the frame as the model holds it now, whole.
  sink.resize(24, 80);
  presenter.windowChanged();
  presenter.present(screen, 2);
  EXPECT_TRUE(presenter.fits());
  EXPECT_EQ(cellsDrawn(sink), 80 * 25);
  EXPECT_EQ(sink.rowText(5, 1, 6), "AFTER ");
  EXPECT_EQ(sink.events, (std::vector<std::string>{"clear outside", "flush whole"}));
}

TEST(Presenter, TheNoticeWrapsItsWordsInANarrowWindow) {
  RecordingSink sink(10, 30);
  Presenter presenter(sink);
  TextScreen screen;
  presenter.present(screen, 0);
  EXPECT_EQ(sink.texts, (std::vector<std::string>{"4,3 Please make this window at", "5,9 least 80 x 24",
                                                  "6,6 (it is now 30 x 10)"}));
}

TEST(Presenter, ARedrawShowsTheFrontBufferNotTheModel) {
  RecordingSink sink;
  Presenter presenter(sink);
  TextScreen screen;
  presenter.redraw();  // nothing presented yet: nothing to show
  EXPECT_TRUE(sink.events.empty());
  printAt(screen, 7, 1, "SHOWN");
  presenter.present(screen, 0);
  printAt(screen, 7, 1, "LATER");  // not presented yet
  sink.resize(30, 100);            // the window was resized (and cleared)
  presenter.windowChanged();
  sink.forget();
  presenter.redraw();
  EXPECT_EQ(cellsDrawn(sink), 80 * 25);
  EXPECT_EQ(sink.rowText(7, 1, 5), "SHOWN");
  EXPECT_EQ(sink.events, (std::vector<std::string>{"clear outside", "flush whole"}));
  // The next present brings the model's change, and only it.
  sink.forget();
  presenter.present(screen, 1);
  EXPECT_EQ(sink.rowText(7, 1, 5), "LATER");
  EXPECT_EQ(cellsDrawn(sink), 5);
}

TEST(Presenter, BellsBetweenPresentsAreOneBellSentBeforeTheFrame) {
  RecordingSink sink;
  Presenter presenter(sink);
  TextScreen screen;
  presenter.present(screen, 0);
  sink.forget();
  presenter.ringBell();
  presenter.ringBell();
  printAt(screen, 1, 1, "X");
  presenter.present(screen, 1);
  EXPECT_EQ(sink.events, (std::vector<std::string>{"bell", "flush"}));
  sink.forget();
  presenter.present(screen, 2);
  EXPECT_TRUE(sink.events.empty());
}

TEST(Presenter, TheShellGoesOnBelowTheFrameOrOnABlankLastRow) {
  struct Case {
    const char* name;
    int windowRows;
    std::string lastRow;  // the codes put on the frame's last row (25, or 24)
    bool rowBelow;
    Presenter::ShellRow expected;
  };
  const std::string blanks(80, ' ');
  const std::string nulls(80, '\0');
  const std::string code255(80, '\xff');
  const std::string mixed = std::string(30, ' ') + std::string(20, '\0') + std::string(30, '\xff');
  const std::string oneLetter = std::string(79, ' ') + "x";
  const std::string block = std::string(40, ' ') + "\xdb" + std::string(39, ' ');
  const Case cases[] = {
      {"a row below the frame", 30, oneLetter, true, Presenter::ShellRow::kBelowFrame},
      {"blanks", 25, blanks, false, Presenter::ShellRow::kLastRow},
      {"code 0", 25, nulls, false, Presenter::ShellRow::kLastRow},
      {"code 255", 25, code255, false, Presenter::ShellRow::kLastRow},
      {"0, 32 and 255", 25, mixed, false, Presenter::ShellRow::kLastRow},
      {"a letter in column 80", 25, oneLetter, false, Presenter::ShellRow::kNewLine},
      {"a block", 25, block, false, Presenter::ShellRow::kNewLine},
      {"24 rows: row 24 counts", 24, nulls, false, Presenter::ShellRow::kLastRow},
      {"24 rows: row 24 with text", 24, oneLetter, false, Presenter::ShellRow::kNewLine},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingSink sink(c.windowRows, 80);
    Presenter presenter(sink);
    TextScreen screen;
    screen.setWindow(1, 25);
    const int lastRow = std::min(c.windowRows, kRows);
    for (int column = 1; column <= kColumns; ++column) {
      screen.locate(lastRow, column);
      screen.putGlyph(static_cast<uint8_t>(c.lastRow[static_cast<size_t>(column - 1)]));
    }
    if (lastRow == 24) printAt(screen, 25, 1, "ROW 25 IS LEFT OFF");
    presenter.present(screen, 0);
    EXPECT_EQ(presenter.frameRows(), lastRow);
    EXPECT_EQ(presenter.shellRow(c.rowBelow), c.expected);
  }
}

}  // namespace
}  // namespace okq
