// The start-up painting and the help bar, against the regions of the screen.
#include <gtest/gtest.h>

#include "flow/sequence.hh"
#include "headless_fixture.hh"

namespace okq {
namespace {

using testkit::cellsAre;

class StartupTest : public testkit::HeadlessTest {};

TEST_F(StartupTest, PaintsTheTitleRegionAndTheWorkRegion) {
  paintRegions();
  // The numbers after the row are first column, last column, foreground and background, so this
  // expects 80 blanks of 0 on 3.
  for (int row = 1; row <= 11; ++row) EXPECT_TRUE(cellsAre(console.screen(), row, 1, 80, 0, 3, false, ' '));
  // Row 12 is painted twice; the work region's light grey stays.
  for (int row = 12; row <= 25; ++row) EXPECT_TRUE(cellsAre(console.screen(), row, 1, 80, 0, 7, false, ' '));
  EXPECT_EQ(console.screen().windowTop(), 12);
  EXPECT_EQ(console.screen().windowBottom(), 25);
}

TEST_F(StartupTest, HelpBarShowsTheKeysOnRow11AndClearsTheWorkWindow) {
  paintRegions();
  console.setTextWindow(1, 12);  // as the banner leaves it
  // Window 1 to 12 and colour 1 on 7 both differ from the values expected at the end, so the
  // checks fail unless showHelpBar sets its own.
  console.setColor(1, 7);
  showHelpBar();
  EXPECT_EQ(text(11, 10, 72), "PRESS F1 TO RE-DO A LINE    ***    PRESS <TAB> TO END AND SAVE ");
  EXPECT_TRUE(cellsAre(console.screen(), 11, 10, 72, 15, 1));
  // The banner is not run here; these cells still hold the 0 on 3 from paintRegions, and the bar
  // must fill only columns 10 to 72.
  EXPECT_TRUE(cellsAre(console.screen(), 11, 1, 9, 0, 3));  // the banner's, untouched
  EXPECT_TRUE(cellsAre(console.screen(), 11, 73, 80, 0, 3));
  for (int row = 12; row <= 25; ++row) EXPECT_TRUE(cellsAre(console.screen(), row, 1, 80, 0, 7, false, ' '));
  EXPECT_EQ(console.screen().windowTop(), 12);
  // One row less than paintRegions leaves: row 25 is now outside the window, though still blank.
  EXPECT_EQ(console.screen().windowBottom(), 24);
  EXPECT_EQ(console.screen().cursorRow(), 12);
  EXPECT_EQ(console.screen().cursorColumn(), 1);
  EXPECT_EQ(console.screen().foreground(), 0);
  EXPECT_EQ(console.screen().background(), 7);
}

TEST_F(StartupTest, F1OutsideTheEditorNeitherEndsTheRunNorTouchesTheScreen) {
  paintRegions();
  showHelpBar();
  // A copy, since the comparison below needs the cells as they were before the keys.
  const TextScreen before = console.screen();
  device.keyAt(0, Key::extended(scan::kF1));
  device.keyAt(0, Key::extended(scan::kAltF1));
  EXPECT_EQ(console.readKey(), "");
  console.pollKeyTrap();
  for (int r = 1; r <= 25; ++r) {
    // ASSERT stops at the first differing cell instead of reporting up to 2000.
    for (int c = 1; c <= 80; ++c) ASSERT_EQ(console.screen().cell(r, c), before.cell(r, c));
  }
}

}  // namespace
}  // namespace okq
