// The print rule, windows and scrolling of the text screen model.
#include <gtest/gtest.h>

#include <string>

#include "console/text_screen.hh"
#include "headless_fixture.hh"

namespace okq {
namespace {

using testkit::rowText;

// Only six columns, 75 to 80, are left for ten characters, so the whole text moves down instead of
// being split. The cursor ends one past it, at column 11.
TEST(PrintRule, TextTooLongForTheRestOfTheRowStartsOnTheNextRow) {
  TextScreen s;
  s.locate(3, 75);
  s.print("0123456789", false);
  EXPECT_EQ(rowText(s, 3, 75, 80), "      ");
  EXPECT_EQ(rowText(s, 4, 1, 10), "0123456789");
  EXPECT_EQ(s.cursorRow(), 4);
  EXPECT_EQ(s.cursorColumn(), 11);
}

// Ten characters from column 71 end exactly at column 80. The move to the next row is held as a
// pending wrap, so the cursor still reports row 3.
TEST(PrintRule, TextThatJustFitsStaysOnTheRow) {
  TextScreen s;
  s.locate(3, 71);
  s.print("0123456789", false);
  EXPECT_EQ(rowText(s, 3, 71, 80), "0123456789");
  EXPECT_TRUE(s.wrapPending());
  EXPECT_EQ(s.cursorRow(), 3);
}

// At column 1 a fresh row would give no more room, so 85 characters are split: 80 fill row 5 and
// the other five leave the cursor at column 6 of row 6.
TEST(PrintRule, LongTextAtColumnOneWrapsAfterColumn80) {
  TextScreen s;
  s.locate(5, 1);
  s.print(std::string(80, 'A') + "BCDEF", false);
  EXPECT_EQ(rowText(s, 5, 1, 80), std::string(80, 'A'));
  EXPECT_EQ(rowText(s, 6, 1, 5), "BCDEF");
  EXPECT_EQ(s.cursorColumn(), 6);
}

// The line end uses up the pending wrap instead of adding a second move. In a window of two rows,
// a second move would scroll the x's off row 11.
TEST(PrintRule, LineEndAfterAFullRowMovesOneRowOnly) {
  TextScreen s;
  s.setWindow(11, 12);
  s.locate(11, 1);
  s.print(std::string(80, 'x'), true);
  EXPECT_EQ(s.cursorRow(), 12);
  EXPECT_EQ(s.cursorColumn(), 1);
  EXPECT_EQ(rowText(s, 11, 1, 80), std::string(80, 'x'));  // nothing scrolled
}

TEST(PrintRule, LineEndOnTheBottomRowScrollsOnlyTheWindow) {
  TextScreen s;
  s.setForeground(0);
  s.setBackground(7);
  s.locate(11, 1);
  s.print("above", false);
  s.setWindow(12, 14);
  // There is no locate here: the prints rely on setWindow having put the cursor on the window's
  // top row, so that "three" lands on row 14.
  s.print("one", true);
  s.print("two", true);
  s.print("three", true);  // on row 14, the bottom: the window scrolls
  EXPECT_EQ(rowText(s, 11, 1, 5), "above");
  EXPECT_EQ(rowText(s, 12, 1, 3), "two");
  EXPECT_EQ(rowText(s, 13, 1, 5), "three");
  EXPECT_EQ(rowText(s, 14, 1, 5), "     ");
  EXPECT_EQ(s.cell(14, 1).background, 7);  // the new row takes the current colours
  EXPECT_EQ(s.cursorRow(), 14);
}

// A line end on row 25 has no row below to go to, so the cursor goes back to the window's bottom
// row and the window scrolls, taking "last" from 24 to 23.
TEST(PrintRule, LineEndOnRow25BelowTheWindowScrollsTheWindow) {
  TextScreen s;
  s.setWindow(12, 24);
  s.locate(24, 1);
  s.print("last", false);
  s.locate(25, 1);
  s.print("status", true);
  EXPECT_EQ(rowText(s, 25, 1, 6), "status");  // row 25 does not move
  EXPECT_EQ(rowText(s, 23, 1, 4), "last");
  EXPECT_EQ(s.cursorRow(), 24);
}

TEST(PrintRule, GlyphAfterAFullBottomRowScrollsFirst) {
  TextScreen s;
  s.setWindow(1, 2);
  s.locate(2, 1);
  s.print(std::string(80, 'y'), false);
  EXPECT_EQ(rowText(s, 1, 1, 3), "   ");  // the pending wrap has not scrolled yet
  s.print("z", false);
  EXPECT_EQ(rowText(s, 1, 1, 3), "yyy");
  EXPECT_EQ(rowText(s, 2, 1, 2), "z ");
}

// Foreground 30 is 16 + 14: the 16 shows as blink and 14 is the colour. A background keeps only
// its low three bits, so 11 becomes 3.
TEST(PrintRule, ColoursShowAsTheScreenShowsThem) {
  TextScreen s;
  s.setForeground(30);
  s.setBackground(11);
  s.print("A", false);
  const Cell& c = s.cell(1, 1);
  EXPECT_EQ(c.foreground, 14);
  EXPECT_EQ(c.background, 3);
  EXPECT_TRUE(c.blink);
}

TEST(PrintRule, ClearBlanksTheWindowAndRow25Only) {
  TextScreen s;
  for (int r = 1; r <= 25; ++r) {
    s.locate(r, 1);
    // Without a line end nothing scrolls, so each row keeps its own x, even row 25.
    s.print("x", false);
  }
  s.setWindow(12, 20);
  s.setForeground(0);
  s.setBackground(7);
  s.clearWindow();
  EXPECT_EQ(s.cell(11, 1).code, 'x');
  EXPECT_EQ(s.cell(21, 1).code, 'x');
  for (int r : {12, 20, 25}) {
    EXPECT_EQ(s.cell(r, 1).code, ' ');
    EXPECT_EQ(s.cell(r, 1).background, 7);
  }
  EXPECT_EQ(s.cursorRow(), 12);
  EXPECT_EQ(s.cursorColumn(), 1);
}

struct ControlCase {
  const char* name;
  std::string text;
  int row, column;  // where the cursor ends, starting from (5, 20) in window 3-8
  std::string row5;  // columns 17 to 24 of row 5 afterwards
  // Cases that leave this out also check that their text rings no bell.
  int bells = 0;
};

class PrintControls : public ::testing::TestWithParam<ControlCase> {};

TEST_P(PrintControls, MoveTheCursorAsDefined) {
  const ControlCase& tc = GetParam();
  TextScreen s;
  s.setWindow(3, 8);
  s.locate(5, 17);
  // Fills columns 17 to 19, so that any erasing or overwriting shows, and leaves the cursor at
  // column 20, where each case starts.
  s.print("abc", false);
  const PrintEffects effects = s.print(tc.text, false);
  EXPECT_EQ(s.cursorRow(), tc.row);
  EXPECT_EQ(s.cursorColumn(), tc.column);
  EXPECT_EQ(rowText(s, 5, 17, 24), tc.row5);
  EXPECT_EQ(effects.bells, tc.bells);
}

// Tab stops lie at columns 1, 9, 17, 25 and so on, so the tab from 20 puts T at 25, outside the
// columns compared. Two moves right put R at 22 and leave the cursor at 23. The up and down cases
// ask for more moves than the window allows and must keep column 20.
INSTANTIATE_TEST_SUITE_P(
    Controls, PrintControls,
    ::testing::Values(ControlCase{"bell", "\a", 5, 20, "abc     ", 1},
                      ControlCase{"backDoesNotErase", "\b\bX", 5, 19, "aXc     "},
                      ControlCase{"tabToNextStop", "\tT", 5, 26, "abc     "},
                      ControlCase{"lineFeed", "\n", 6, 1, "abc     "},
                      ControlCase{"carriageReturn", "\r", 6, 1, "abc     "},
                      ControlCase{"home", "\x0b", 3, 1, "abc     "},
                      ControlCase{"clear", "\x0c", 3, 1, "        "},
                      ControlCase{"right", "\x1c\x1cR", 5, 23, "abc  R  "},
                      ControlCase{"left", "\x1dL", 5, 20, "abL     "},
                      ControlCase{"upStopsAtTheTop", "\x1e\x1e\x1e\x1e", 3, 20, "abc     "},
                      ControlCase{"downStopsAtTheBottom", "\x1f\x1f\x1f\x1f\x1f", 8, 20, "abc     "}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// After "ab" the next stop is column 9, so columns 3 to 8 read as blanks before the c.
TEST(PrintControls, TabFillsBlanksToTheStop) {
  TextScreen s;
  s.locate(1, 1);
  s.print("ab\tc", false);
  EXPECT_EQ(rowText(s, 1, 1, 10), "ab      c ");
  s.locate(2, 77);
  s.print("\t", false);
  EXPECT_TRUE(s.wrapPending());  // from column 73 on, the tab runs to the end of the row
}

}  // namespace
}  // namespace okq
