// The closing screen: the finished screen against its layout, the message's
// pace against the clock's tenths count, the final wait, keys on the screen,
// and the pause when the count never takes the value it waits for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/key.hh"
#include "console/ticks.hh"
#include "flow/sequence.hh"
#include "screens/settings.hh"
#include "headless_fixture.hh"
#include "screens/output/closing_screen.hh"
#include "screens/title/title_banner.hh"

namespace okq {
namespace {

using testkit::cellsAre;
using testkit::kAnyForeground;
using testkit::rowIs;
using testkit::Span;

constexpr int64_t kNoon = 12 * 3600 * kMicrosPerSecond;  // the fixture's wall clock at virtual time 0

// The typed message, piece by piece: text, foreground on 7, and the pauses.
enum class Pause { OnceAfterPiece, AfterEachCharacter, None };
struct Piece {
  std::string text;
  int foreground;
  Pause pause;
};
const std::vector<Piece>& messagePieces() {
  static const std::vector<Piece> pieces = {
      {"         D", 15, Pause::OnceAfterPiece},
      {"ON'T FORGET TO CALL THE ", 15, Pause::AfterEachCharacter},
      {"ZEPHYRA PROJECT BBS", 1, Pause::AfterEachCharacter},
      {" ", 1, Pause::None},
      {"* ", 0, Pause::AfterEachCharacter},
      {std::string(closingPhoneNumber), 14, Pause::AfterEachCharacter},
  };
  return pieces;
}

// The columns of row 18 typed so far at each pause, in order.
std::vector<int> typedUpToAtEachPause() {
  std::vector<int> stops;
  int column = 0;
  for (const Piece& piece : messagePieces()) {
    for (size_t i = 0; i < piece.text.size(); ++i) {
      ++column;
      if (piece.pause == Pause::AfterEachCharacter) stops.push_back(column);
    }
    if (piece.pause == Pause::OnceAfterPiece) stops.push_back(column);
  }
  return stops;
}

// Row 18 with the message typed up to a column; the rest as the clear left it.
::testing::AssertionResult messageTypedUpTo(const TextScreen& screen, int upTo) {
  int column = 0;
  for (const Piece& piece : messagePieces()) {
    for (char c : piece.text) {
      ++column;
      const Cell& cell = screen.cell(18, column);
      const bool typed = column <= upTo;
      const Cell expected{typed ? static_cast<uint8_t>(c) : uint8_t(' '),
                          static_cast<uint8_t>(typed ? piece.foreground : 0), 7, false};
      if (!(cell == expected)) {
        return ::testing::AssertionFailure() << "column " << column << " with the message typed up to " << upTo
                                             << ": code " << int(cell.code) << " colour " << int(cell.foreground);
      }
    }
  }
  return cellsAre(screen, 18, column + 1, 80, 0, 7, false, ' ');
}

// The clock's tenths count at a virtual time, on a wall clock that starts at noon.
int64_t tenthsAt(int64_t virtualMicros) { return tenthsForTicks(ticksInMicros(kNoon + virtualMicros)); }

class ClosingScreenTest : public testkit::HeadlessTest {
 protected:
  // The screen as the run leaves it for the closing screen: the banner, the
  // help bar, and the archiver run's progress line and output in the work window.
  void SetUp() override {
    paintRegions();
    console.trapKey(scan::kF1, [this] { ++trapRuns; });
    showTitleBanner();
    showHelpBar();
    locate(15, 20);
    setColor(4, kKeep);
    printText("Adding FILE_ID.DIZ to C:\\FILES\\TOOLS.ZIP", kLineEnd);
    printText("archiver output", kLineEnd);
    // In a run the banner's last tone is over long before this screen; so
    // here too, or the first rest would wait for it.
    std::vector<Key> none;
    device.waitForInput(console.tones().busyUntil(), none);
    bannerBefore = console.screen();
    framesBefore = device.frames().size();
    startedAt = device.now();
  }

  void runClosingScreen() {
    showClosingScreen();
    returnedAt = device.now();
    for (const Tone& tone : recorded.tones()) {
      if (tone.frequency == 0) rests.push_back(tone);
    }
  }

  std::vector<HeadlessDevice::Frame> closingFrames() const {
    return {device.frames().begin() + static_cast<std::ptrdiff_t>(framesBefore), device.frames().end()};
  }

  int trapRuns = 0;
  TextScreen bannerBefore;
  size_t framesBefore = 0;
  int64_t startedAt = 0;
  int64_t returnedAt = 0;
  std::vector<Tone> rests;
};

TEST_F(ClosingScreenTest, FinishedScreenMatchesTheLayout) {
  runClosingScreen();
  const TextScreen& screen = console.screen();
  for (int row = 1; row <= 10; ++row) {
    for (int c = 1; c <= kColumns; ++c) ASSERT_EQ(screen.cell(row, c), bannerBefore.cell(row, c)) << row << "," << c;
  }
  EXPECT_TRUE(rowIs(screen, 11, {{1, 80, " ", kAnyForeground, 1}}));
  for (int row : {12, 13, 14, 15, 17, 19, 20, 21, 22, 23, 24, 25}) {
    EXPECT_TRUE(cellsAre(screen, row, 1, 80, 0, 7, false, ' ')) << "row " << row;
  }
  EXPECT_TRUE(rowIs(screen, 16,
                    {{1, 12, " ", kAnyForeground, 7},
                     {13, 50, "THANK YOU FOR USING ZEPHYRA SOFTWARE'S", 15, 7},
                     {51, 51, " ", kAnyForeground, 7},
                     {52, 52, "*", 0, 7},
                     {53, 65, " OKQUILL 2.0 ", 5, 7},
                     {66, 66, "*", 0, 7},
                     {67, 80, " ", kAnyForeground, 7}}));
  EXPECT_TRUE(rowIs(screen, 18,
                    {{1, 9, " ", kAnyForeground, 7},
                     {10, 34, "DON'T FORGET TO CALL THE ", 15, 7},
                     {35, 54, "ZEPHYRA PROJECT BBS ", 1, 7},
                     {55, 56, "* ", 0, 7},
                     {57, 68, std::string(closingPhoneNumber), 14, 7},
                     {69, 80, " ", kAnyForeground, 7}}));
  EXPECT_EQ(screen.windowTop(), 12);
  EXPECT_EQ(screen.windowBottom(), 25);
}

TEST_F(ClosingScreenTest, MessageIsTypedOneStepPerPauseWithColumns54And55Together) {
  runClosingScreen();
  const auto frames = closingFrames();
  const std::vector<int> stops = typedUpToAtEachPause();
  ASSERT_EQ(stops.size(), 58u);
  ASSERT_EQ(rests.size(), 58u);
  // One frame per pause, nothing drawn during the final wait.
  ASSERT_EQ(frames.size(), stops.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_TRUE(messageTypedUpTo(frames[i].screen, stops[i])) << "frame " << i;
    // The next character shows the moment the pause before it ends.
    if (i > 0) {
      EXPECT_EQ(frames[i].atMicros, rests[i - 1].startMicros) << "frame " << i;
    }
  }
  EXPECT_EQ(frames.front().atMicros, startedAt);  // the thank-you line and the first piece at once
  EXPECT_TRUE(messageTypedUpTo(console.screen(), 68));
}

// Each pause ends at the first reading of the next tenths count: successive
// pauses at successive changes of the count, each the moment the count
// changes (a microsecond earlier it still read the one before).
void expectPausesAtSuccessiveTenths(int64_t firstPieceAt, const std::vector<Tone>& rests) {
  ASSERT_EQ(rests.size(), 58u);
  int64_t pauseStart = firstPieceAt;
  for (size_t i = 0; i < rests.size(); ++i) {
    const int64_t t0 = tenthsAt(pauseStart);
    const int64_t end = rests[i].startMicros;
    EXPECT_EQ(tenthsAt(end), t0 + 1) << "pause " << i;
    EXPECT_EQ(tenthsAt(end - 1), t0) << "pause " << i << " ended late";
    if (i > 0) {
      EXPECT_EQ(tenthsAt(end), tenthsAt(rests[i - 1].startMicros) + 1) << "pause " << i;
    }
    EXPECT_NEAR(static_cast<double>(rests[i].lengthMicros) * 182.0 / 1e7, 0.7, 0.0001) << "rest " << i;
    pauseStart = end;
  }
  const int64_t typing = rests.back().startMicros - firstPieceAt;
  EXPECT_GE(typing, 5'700'000);
  EXPECT_LE(typing, 5'900'000);
}

struct KeysDuringTyping {
  const char* name;
  std::vector<Key> keys;
  std::string leftUnread;
};
void PrintTo(const KeysDuringTyping& keys, std::ostream* os) { *os << keys.name; }

class ClosingScreenKeysTest : public ClosingScreenTest, public ::testing::WithParamInterface<KeysDuringTyping> {};

TEST_P(ClosingScreenKeysTest, KeysWhileTypingChangeNeitherThePaceNorTheWait) {
  for (const Key& key : GetParam().keys) device.keyAt(startedAt + 2 * kMicrosPerSecond, key);
  runClosingScreen();
  expectPausesAtSuccessiveTenths(startedAt, rests);
  ASSERT_FALSE(rests.empty());
  EXPECT_EQ(returnedAt - rests.back().startMicros, microsForTicks(73));
  EXPECT_TRUE(messageTypedUpTo(console.screen(), 68));
  EXPECT_EQ(trapRuns, 0);
  EXPECT_EQ(console.readKey(), GetParam().leftUnread);  // nothing on this screen reads a key
}

INSTANTIATE_TEST_SUITE_P(
    ClosingKeys, ClosingScreenKeysTest,
    ::testing::Values(KeysDuringTyping{"NoKey", {}, ""}, KeysDuringTyping{"Letter", {Key::character('x')}, "x"},
                      KeysDuringTyping{"EnterAndEscape", {Key::character(13), Key::character(27)}, "\r"},
                      KeysDuringTyping{"F1", {Key::extended(scan::kF1)}, ""}),
    [](const ::testing::TestParamInfo<KeysDuringTyping>& testCase) { return std::string(testCase.param.name); });

TEST_F(ClosingScreenTest, MessageTakesFiveAndEightTenthsSecondsThenTheScreenStays73Ticks) {
  runClosingScreen();
  expectPausesAtSuccessiveTenths(startedAt, rests);
  EXPECT_LE(rests.front().startMicros - startedAt, 2 * microsForTicks(1) + 1'000);
  EXPECT_EQ(returnedAt - rests.back().startMicros, microsForTicks(73));
  EXPECT_LE(closingFrames().back().atMicros, rests.back().startMicros);
}

TEST_F(ClosingScreenTest, KeyDuringTheWaitEndsItAtOnceAndStaysUnread) {
  const int64_t keyAt = startedAt + 8 * kMicrosPerSecond;  // the message is done by 5.9 s
  device.keyAt(keyAt, Key::character('q'));
  runClosingScreen();
  ASSERT_EQ(rests.size(), 58u);
  EXPECT_LT(rests.back().startMicros, keyAt);
  EXPECT_EQ(returnedAt, keyAt);
  EXPECT_TRUE(messageTypedUpTo(console.screen(), 68));
  EXPECT_EQ(console.readKey(), "q");
}

// F1 is a key press like any other to the final wait, which it ends; it is
// never delivered and its action never runs here, and the screen stays.
TEST_F(ClosingScreenTest, F1DuringTheWaitRunsNoActionAndLeavesTheScreen) {
  const int64_t keyAt = startedAt + 8 * kMicrosPerSecond;
  device.keyAt(keyAt, Key::extended(scan::kF1));
  runClosingScreen();
  EXPECT_EQ(returnedAt, keyAt);
  EXPECT_EQ(trapRuns, 0);
  EXPECT_TRUE(messageTypedUpTo(console.screen(), 68));
  EXPECT_TRUE(cellsAre(console.screen(), 16, 52, 52, 0, 7, false, '*'));
  EXPECT_EQ(console.readKey(), "");
}

struct SkippedCount {
  const char* name;
  int64_t wallStart;
  int64_t setAt;  // when the clock is set, in virtual time
  int64_t setBy;
  int64_t countLeavesT0At;  // when the reading first leaves the starting count
};

TEST(ClosingScreenPause, EndsAfterAboutATenthWhenTheCountNeverReachesTheNextValue) {
  const SkippedCount cases[] = {
      {"midnight 50 ms in", kMicrosPerDay - 50'000, kNoDeadline, 0, 50'000},
      {"midnight 5 ms in", kMicrosPerDay - 5'000, kNoDeadline, 0, 5'000},
      {"clock set back an hour", kNoon + 10'000, 20'000, -3600 * kMicrosPerSecond, 20'000},
      {"clock set forward an hour", kNoon + 10'000, 20'000, 3600 * kMicrosPerSecond, 20'000},
      {"clock set back a tenth", kNoon + 10'000, 20'000, -100'000, 20'000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HeadlessDevice device(c.wallStart);
    device.host().setWallClockAt(c.setAt, c.setBy);
    Console console{device.host(), device};
    ConsoleInstall install{console};
    try {
      typingDelay();
    } catch (const RunEnd&) {
      ADD_FAILURE() << "the pause ran until the script gave up";
      continue;
    }
    // No sooner than the count changed, and no later than a pause on a
    // clock that runs as it should: two ticks and one reading.
    EXPECT_GE(device.now(), c.countLeavesT0At);
    EXPECT_LE(device.now(), 2 * microsForTicks(1) + 1'000);
  }
}

}  // namespace
}  // namespace okq
