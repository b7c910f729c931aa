// The title banner: the finished banner cell by cell against its layout, and
// the letter animation's pace as the recorded frames and the tone channel
// show it on the virtual clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/key.hh"
#include "console/ticks.hh"
#include "flow/sequence.hh"
#include "screens/settings.hh"
#include "headless_fixture.hh"
#include "screens/title/title_banner.hh"

namespace okq {
namespace {

using testkit::cellsAre;
using testkit::kAnyForeground;
using testkit::rowIs;
using testkit::Span;

const std::string kBlock(1, '\xDB');

// Rows 2 to 10 between the frame's double columns of blocks.
std::vector<Span> framed(std::vector<Span> inside) {
  std::vector<Span> row{{1, 2, kBlock, 1, 11}};
  row.insert(row.end(), inside.begin(), inside.end());
  row.push_back({79, 80, kBlock, 1, 11});
  return row;
}

Span painted(int first, int last) { return {first, last, " ", 0, 11}; }
Span boxBlank(int column) { return {column, column, " ", kAnyForeground, 7}; }

std::vector<std::vector<Span>> finishedBannerRows() {
  const std::vector<Span> plain = framed({painted(3, 78)});
  std::vector<std::vector<Span>> rows(12);
  rows[1] = {{1, 31, kBlock, 1, 11}, {32, 47, "ZEPHYRA SOFTWARE", 30, 1}, {48, 80, kBlock, 1, 11}};
  rows[2] = rows[5] = rows[9] = plain;
  rows[3] = framed({painted(3, 6),
                    {7, 25, "ZEPHYRA SOFTWARE'S ", 15, 11},
                    {26, 41, "* OKQUILL 2.0 * ", 5, 11},
                    {42, 72, "FILE_ID.DIZ DESCRIPTION CREATOR", 15, 11},
                    painted(73, 78)});
  rows[4] = framed({painted(3, 11),
                    {12, 52, "The ZEPHYRA PROJECT...the Next GeneratioN", 1, 11},
                    {53, 67, std::string(bannerPhoneNumber), 14, 11},
                    painted(68, 78)});
  rows[6] = framed({painted(3, 32), boxBlank(33), {34, 34, "\xDA", 8, 7}, {35, 45, "\xC4", 15, 7},
                    {46, 46, "\xBF", 15, 7}, boxBlank(47), painted(48, 78)});
  rows[7] = framed({painted(3, 32), boxBlank(33), {34, 34, "\xB3", 8, 7}, boxBlank(35), {36, 38, "O-K", 1, 7},
                    boxBlank(39), {40, 44, "QUILL", 1, 7}, boxBlank(45), {46, 46, "\xB3", 15, 7}, boxBlank(47),
                    painted(48, 78)});
  rows[8] = framed({painted(3, 32), boxBlank(33), {34, 34, "\xC0", 8, 7}, {35, 45, "\xC4", 8, 7},
                    {46, 46, "\xD9", 15, 7}, boxBlank(47), painted(48, 78)});
  rows[10] = framed({painted(3, 11), {12, 65, std::string(noticeLine), 8, 11}, painted(66, 78)});
  rows[11] = {{1, 80, kBlock, 1, 11}};
  return rows;
}

void expectFinishedBanner(const TextScreen& screen) {
  const auto rows = finishedBannerRows();
  for (int row = 1; row <= 11; ++row) EXPECT_TRUE(rowIs(screen, row, rows[row]));
  // Row 12 and the work region below it are as the start-up painted them.
  for (int row = 12; row <= kRows; ++row) EXPECT_TRUE(cellsAre(screen, row, 1, 80, 0, 7, false, ' '));
}

class TitleBannerTest : public testkit::HeadlessTest {
 protected:
  void SetUp() override {
    paintRegions();
    // In place of the editor's action, a count of how often the trap ran.
    console.trapKey(scan::kF1, [this] { ++trapRuns; });
  }
  int trapRuns = 0;
};

TEST_F(TitleBannerTest, FinishedBannerMatchesTheLayoutCellForCell) {
  showTitleBanner();
  expectFinishedBanner(console.screen());
  EXPECT_EQ(console.screen().windowTop(), 1);
  EXPECT_EQ(console.screen().windowBottom(), 12);
  EXPECT_EQ(console.screen().foreground(), 1);
  EXPECT_EQ(console.screen().background(), 7);
  EXPECT_EQ(console.screen().cursorRow(), 7);
  EXPECT_EQ(console.screen().cursorColumn(), 45);
}

TEST_F(TitleBannerTest, NineLowTonesOfOneTickBackToBackAndReturnsWhileTheLastSounds) {
  showTitleBanner();
  const auto& tones = recorded.tones();
  ASSERT_EQ(tones.size(), 9u);
  EXPECT_EQ(tones[0].startMicros, 0);
  for (size_t i = 0; i < tones.size(); ++i) {
    EXPECT_EQ(tones[i].frequency, 37) << "tone " << i;
    EXPECT_NEAR(tones[i].lengthMicros, microsForTicks(1), 1) << "tone " << i;
    if (i > 0) {
      EXPECT_EQ(tones[i].startMicros, tones[i - 1].startMicros + tones[i - 1].lengthMicros) << "tone " << i;
    }
  }
  // The banner has returned as the ninth tone starts, not when it ends.
  EXPECT_EQ(device.now(), tones[8].startMicros);
  EXPECT_GT(console.tones().busyUntil(), device.now());
}

TEST_F(TitleBannerTest, LettersAppearOneToneApartWithTheEmptyItemTakingItsOwnStep) {
  showTitleBanner();
  const int64_t tick = recorded.tones().at(0).lengthMicros;
  const auto& frames = device.frames();
  ASSERT_FALSE(frames.empty());

  // A letter shows once the pause after the item before it has run, and that
  // pause follows the item's tone, which waits for the tone before it. The
  // pause itself takes no time on the virtual clock.
  struct Appearance {
    int column;
    char letter;
    int atTick;
  };
  const Appearance appearances[] = {{36, 'O', 0}, {37, '-', 0}, {38, 'K', 1}, {40, 'Q', 3},
                                    {41, 'U', 4}, {42, 'I', 5}, {43, 'L', 6}, {44, 'L', 7}};
  for (const Appearance& a : appearances) {
    size_t first = 0;
    while (first < frames.size() && frames[first].screen.cell(7, a.column).code != a.letter) ++first;
    ASSERT_LT(first, frames.size()) << a.letter << " at column " << a.column << " never shown";
    EXPECT_EQ(frames[first].atMicros, a.atTick * tick) << a.letter << " at column " << a.column;
    EXPECT_TRUE(cellsAre(frames[first].screen, 7, a.column, a.column, 1, 7));
  }
  // Throughout, the name keeps its blank columns inside the box, and row 12
  // is never touched.
  for (const auto& frame : frames) {
    for (int column : {35, 39, 45}) {
      EXPECT_EQ(frame.screen.cell(7, column).code, ' ') << "column " << column << " at " << frame.atMicros;
      EXPECT_EQ(frame.screen.cell(7, column).background, 7) << "column " << column << " at " << frame.atMicros;
    }
    EXPECT_TRUE(cellsAre(frame.screen, 12, 1, 80, 0, 7, false, ' ')) << "at " << frame.atMicros;
  }
}

TEST_F(TitleBannerTest, F1DuringTheBannerChangesNothing) {
  const int64_t tick = microsForTicks(1);
  device.keyAt(0, Key::extended(scan::kF1));
  device.keyAt(2 * tick + 5'000, Key::extended(scan::kShiftF1));
  device.keyAt(5 * tick + 5'000, Key::extended(scan::kF1));
  showTitleBanner();
  expectFinishedBanner(console.screen());
  EXPECT_EQ(trapRuns, 0);
  const auto& tones = recorded.tones();
  ASSERT_EQ(tones.size(), 9u);
  for (size_t i = 1; i < tones.size(); ++i) {
    EXPECT_EQ(tones[i].startMicros, tones[i - 1].startMicros + tones[i - 1].lengthMicros) << "tone " << i;
  }
  EXPECT_EQ(device.now(), tones[8].startMicros);
  EXPECT_EQ(console.readKey(), "");  // F1 is never delivered as a key
}

}  // namespace
}  // namespace okq
