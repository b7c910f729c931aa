// The description editor on the headless console, with the state the flow
// leaves it: its drawing, the echo and the three kinds of wrap, the keys it
// ignores or types, F1, and its three ends with what each stores.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "devices/terminal_input/key_decoder.hh"
#include "flow/sequence.hh"
#include "headless_fixture.hh"
#include "screens/entry/archive_prompt.hh"
#include "screens/entry/description_editor.hh"

namespace okq {
namespace {

using namespace std::string_literals;
using testkit::cellsAre;
using testkit::rowText;

constexpr std::string_view kCaption = "   Enter Description to Add  [up to 8 lines] ";
// 40 letters, no blank: exactly one row of the field.
const std::string kFortyLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMN";

constexpr Key kEnter = Key::character(13);
constexpr Key kTab = Key::character(9);
constexpr Key kBackspace = Key::character(8);

// A cell as the layouts give it: glyph, foreground and the background as shown.
Cell shown(uint8_t code, uint8_t foreground, uint8_t background) { return Cell{code, foreground, background, false}; }

::testing::AssertionResult cellsFrom19(const TextScreen& screen, int row, const std::vector<Cell>& expected) {
  for (size_t i = 0; i < expected.size(); ++i) {
    const Cell& got = screen.cell(row, 19 + int(i));
    if (!(got == expected[i])) {
      return ::testing::AssertionFailure() << "row " << row << " column " << 19 + i << ": code " << int(got.code)
                                           << " " << int(got.foreground) << " on " << int(got.background)
                                           << "; expected code " << int(expected[i].code) << " "
                                           << int(expected[i].foreground) << " on " << int(expected[i].background);
    }
  }
  return ::testing::AssertionSuccess();
}

class EditorTest : public testkit::HeadlessTest {
 protected:
  static constexpr int64_t kGap = 10'000;

  // The screen and state as the flow hands them over: regions, help bar, and
  // a name typed at the prompt.
  void SetUp() override {
    paintRegions();
    showHelpBar();
    device.typeAt(0, "c:\\files\\tools.zip\r");
    ASSERT_EQ(runUntilEnd([] { askArchiveName(); }), -1);
    lastKeyAt_ = device.now();
  }

  // Keys one after another, kGap apart; each returns the time of its first key.
  int64_t press(Key key) {
    lastKeyAt_ += kGap;
    device.keyAt(lastKeyAt_, key);
    return lastKeyAt_;
  }
  int64_t type(std::string_view text) {
    const int64_t first = lastKeyAt_ + kGap;
    for (char c : text) press(Key::character(static_cast<uint8_t>(c)));
    return first;
  }
  // A key that is already waiting together with the one before it.
  void pressWaiting(Key key) { device.keyAt(lastKeyAt_, key); }

  int edit() { return runUntilEnd([] { editDescription(); }); }

  // The screen as it stood when the key scripted for this time arrived.
  const TextScreen& screenWhen(int64_t atMicros) const {
    const TextScreen* found = nullptr;
    for (const auto& frame : device.frames()) {
      if (frame.atMicros < atMicros) found = &frame.screen;
    }
    EXPECT_NE(found, nullptr);
    return found ? *found : console.screen();
  }

  const std::string& slot(int k) const { return runState().descriptionLines[k]; }

  void typeSevenLines() {
    for (int k = 1; k <= 7; ++k) type("LINE " + std::to_string(k) + "\r");
  }

  int64_t lastKeyAt_ = 0;
};

TEST_F(EditorTest, DrawsCaptionBoxAndFieldAndTabAtOnceEndsWithNothingTyped) {
  press(kTab);
  ASSERT_EQ(edit(), -1);
  const TextScreen& s = console.screen();
  EXPECT_EQ(text(12, 31, 48), "C:\\FILES\\TOOLS.ZIP");  // the prompt's, kept
  EXPECT_TRUE(cellsAre(s, 12, 31, 48, 5, 7));
  for (int row = 13; row <= 22; ++row) {
    EXPECT_TRUE(cellsAre(s, row, 1, 16, 5, 7, false, ' ')) << row;
    EXPECT_TRUE(cellsAre(s, row, 61, 80, 5, 7, false, ' ')) << row;
  }
  EXPECT_TRUE(cellsAre(s, 13, 17, 60, 0, 1, false, ' '));
  EXPECT_TRUE(cellsAre(s, 22, 17, 60, 0, 1, false, ' '));
  for (int row = 14; row <= 21; ++row) {
    EXPECT_TRUE(cellsAre(s, row, 17, 18, 0, 1, false, ' ')) << row;
    EXPECT_TRUE(cellsAre(s, row, 19, 58, 1, 3, false, ' ')) << row;  // background 11 shows as 3
    EXPECT_TRUE(cellsAre(s, row, 59, 60, 0, 1, false, ' ')) << row;
  }
  EXPECT_EQ(text(23, 15, 59), kCaption);
  EXPECT_TRUE(cellsAre(s, 23, 15, 59, 0, 7));
  EXPECT_TRUE(cellsAre(s, 23, 1, 14, 5, 7, false, ' '));
  EXPECT_TRUE(cellsAre(s, 23, 60, 80, 5, 7, false, ' '));
  EXPECT_TRUE(cellsAre(s, 24, 1, 80, 5, 7, false, ' '));
  EXPECT_TRUE(cellsAre(s, 25, 1, 80, 5, 7, false, ' '));
  EXPECT_EQ(text(11, 10, 72), "PRESS F1 TO RE-DO A LINE    ***    PRESS <TAB> TO END AND SAVE ");

  EXPECT_EQ(runState().currentRow, 14);
  EXPECT_EQ(runState().fieldColumn, 19);
  EXPECT_EQ(runState().lineCount, 0);
  for (int k = 0; k <= 10; ++k) EXPECT_EQ(slot(k), "") << k;  // the description is empty
}

TEST_F(EditorTest, WorkedExampleWrapsAtTheLastBlank) {
  const std::string words = "PACKED WITH UTILITIES FOR EVERY DISK ";
  ASSERT_EQ(words.size(), 37u);
  type("PACKED ");
  const int64_t w = type("WITH UTILITIES FOR EVERY DISK DRIV");
  const int64_t e = type("E IN YOUR SYSTEM");
  press(kTab);
  ASSERT_EQ(edit(), -1);

  // A blank is stored without an echo: it shows only with the next letter.
  const TextScreen& atW = screenWhen(w);
  EXPECT_EQ(rowText(atW, 14, 19, 24), "PACKED");
  EXPECT_TRUE(cellsAre(atW, 14, 19, 24, 0, 3));
  EXPECT_TRUE(cellsAre(atW, 14, 25, 58, 1, 3, false, ' '));

  // After the V: the ended line on row 14 and DRIV on row 15, both in 8 on 11.
  const TextScreen& atE = screenWhen(e);
  EXPECT_EQ(rowText(atE, 14, 19, 55), words);
  EXPECT_TRUE(cellsAre(atE, 14, 19, 55, 8, 3));
  EXPECT_TRUE(cellsAre(atE, 14, 56, 58, 8, 3, false, ' '));
  EXPECT_TRUE(cellsAre(atE, 14, 59, 60, 0, 1, false, ' '));
  EXPECT_EQ(rowText(atE, 15, 19, 22), "DRIV");
  EXPECT_TRUE(cellsAre(atE, 15, 19, 22, 8, 3));
  EXPECT_TRUE(cellsAre(atE, 15, 23, 58, 1, 3, false, ' '));
  EXPECT_TRUE(cellsAre(atE, 15, 59, 60, 0, 1, false, ' '));

  EXPECT_EQ(text(15, 19, 38), "DRIVE IN YOUR SYSTEM");
  EXPECT_TRUE(cellsAre(console.screen(), 15, 19, 38, 0, 3));
  EXPECT_EQ(slot(1), words);
  EXPECT_EQ(slot(2), "DRIVE IN YOUR SYSTEM");
  EXPECT_EQ(slot(3), "");
  EXPECT_EQ(runState().lineCount, 1);
  EXPECT_EQ(runState().currentRow, 15);
}

TEST_F(EditorTest, FortyOneLettersWithoutABlankCutAtTheFieldEdge) {
  type(kFortyLetters + "Z");
  const int64_t y = type("Y");
  press(kTab);
  ASSERT_EQ(edit(), -1);

  // Nothing is redrawn: row 14 keeps the echo, row 15 stays blank.
  const TextScreen& atY = screenWhen(y);
  EXPECT_EQ(rowText(atY, 14, 19, 58), kFortyLetters);
  EXPECT_TRUE(cellsAre(atY, 14, 19, 58, 0, 3));
  EXPECT_TRUE(cellsAre(atY, 14, 59, 60, 0, 1, false, ' '));
  EXPECT_TRUE(cellsAre(atY, 15, 19, 58, 1, 3, false, ' '));
  EXPECT_EQ(runState().descriptionLines[1], kFortyLetters);

  EXPECT_EQ(text(15, 19, 20), "ZY");
  EXPECT_TRUE(cellsAre(console.screen(), 15, 19, 20, 0, 3));
  EXPECT_EQ(slot(2), "ZY");
  EXPECT_EQ(runState().lineCount, 1);
}

TEST_F(EditorTest, BlankAsThe41stCharacterEndsTheLineWithTheNextLetter) {
  type(kFortyLetters);
  const int64_t blank = type(" ");
  const int64_t l = type("L");
  const int64_t m = type("M");
  press(kTab);
  ASSERT_EQ(edit(), -1);

  // The blank neither shows nor wraps.
  for (int c = 19; c <= 60; ++c) EXPECT_EQ(screenWhen(l).cell(14, c), screenWhen(blank).cell(14, c)) << c;
  EXPECT_EQ(runState().descriptionLines[1], kFortyLetters + " ");

  // The L echoed 42 characters to column 60; the wrap redrew 41 on 19 to 59.
  const TextScreen& atM = screenWhen(m);
  EXPECT_EQ(rowText(atM, 14, 19, 58), kFortyLetters);
  EXPECT_TRUE(cellsAre(atM, 14, 19, 58, 8, 3));
  EXPECT_TRUE(cellsAre(atM, 14, 59, 59, 8, 3, false, ' '));
  EXPECT_TRUE(cellsAre(atM, 14, 60, 60, 0, 3, false, 'L'));
  EXPECT_TRUE(cellsAre(atM, 15, 19, 19, 8, 3, false, 'L'));
  EXPECT_TRUE(cellsAre(atM, 15, 20, 58, 1, 3, false, ' '));

  EXPECT_TRUE(cellsAre(console.screen(), 14, 60, 60, 0, 3, false, 'L'));  // until the editor ends
  EXPECT_EQ(text(15, 19, 20), "LM");
  EXPECT_EQ(slot(2), "LM");
  EXPECT_EQ(runState().lineCount, 1);
}

// Keys typed on the first rows, then Tab: what the slots hold and what the
// rows show from column 19.
struct KeysCase {
  const char* name;
  std::vector<Key> keys;
  std::vector<std::string> slots;  // slots 1, 2, ...
  std::vector<std::pair<int, std::vector<Cell>>> rows;
};

std::vector<Key> keysOf(std::string_view text) {
  std::vector<Key> keys;
  for (char c : text) keys.push_back(Key::character(static_cast<uint8_t>(c)));
  return keys;
}

std::vector<Key> operator+(std::vector<Key> a, const std::vector<Key>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<Key> ignoredKeys() {
  std::vector<Key> keys;
  for (uint8_t code = 60; code <= 83; ++code) {
    if (code != 74) keys.push_back(Key::extended(code));
  }
  return keys;
}

void PrintTo(const KeysCase& c, std::ostream* os) { *os << c.name; }

class EditorKeysTest : public EditorTest, public ::testing::WithParamInterface<KeysCase> {};

TEST_P(EditorKeysTest, StoresAndShowsThem) {
  for (const Key& key : GetParam().keys) press(key);
  press(kTab);
  ASSERT_EQ(edit(), -1);
  const auto& slots = GetParam().slots;
  for (size_t k = 0; k < slots.size(); ++k) EXPECT_EQ(slot(int(k) + 1), slots[k]) << "slot " << k + 1;
  EXPECT_EQ(slot(int(slots.size()) + 1), "");
  EXPECT_EQ(runState().lineCount, int(slots.size()) - 1);
  for (const auto& [row, cells] : GetParam().rows) EXPECT_TRUE(cellsFrom19(console.screen(), row, cells));
  for (int row = 13; row <= 22; ++row) EXPECT_TRUE(cellsAre(console.screen(), row, 59, 60, 0, 1, false, ' ')) << row;
}

const Cell kBlankField = shown(' ', 1, 3);

INSTANTIATE_TEST_SUITE_P(
    Editor, EditorKeysTest,
    ::testing::Values(
        KeysCase{"BackspaceDropsTheLastCharacter", keysOf("AB") + std::vector{kBackspace}, {"A"},
                 {{14, {shown('A', 0, 3), shown(' ', 0, 3), kBlankField}}}},
        KeysCase{"BackspaceOnAnEmptyBufferPrintsOneBlank", {kBackspace}, {""},
                 {{14, {shown(' ', 0, 3), kBlankField}}}},
        KeysCase{"BackspaceAfterATwoCharacterKeyLeavesItsZero",
                 keysOf("A") + std::vector{Key::extended(133), kBackspace},
                 {"A\0"s},
                 {{14, {shown('A', 0, 3), shown(0, 0, 3), shown(' ', 0, 3), kBlankField}}}},
        KeysCase{"BackspaceCannotReachAnEndedLine", keysOf("AB\r") + std::vector{kBackspace},
                 {"AB", ""},
                 {{14, {shown('A', 8, 3), shown('B', 8, 3), kBlankField}}, {15, {shown(' ', 0, 3), kBlankField}}}},
        KeysCase{"EnterOnAnEmptyBufferEndsAnEmptyLine", keysOf("\rABC"), {"", "ABC"},
                 {{14, {kBlankField}}, {15, {shown('A', 0, 3), shown('B', 0, 3), shown('C', 0, 3), kBlankField}}}},
        // Escape, Ctrl+A, Ctrl+Z and a CP437 letter (130, e acute) are typed like any other key.
        KeysCase{"EscapeCtrlLettersAndCp437AreTyped", keysOf("\x1b\x01\x1a\x82"), {"\x1b\x01\x1a\x82"},
                 {{14, {shown(27, 0, 3), shown(1, 0, 3), shown(26, 0, 3), shown(130, 0, 3), kBlankField}}}},
        KeysCase{"IgnoredKeysDoNothing", keysOf("A") + ignoredKeys(), {"A"},
                 {{14, {shown('A', 0, 3), kBlankField}}}},
        // Code 74, F11, Shift+Tab and Shift+F2 are not in the ignored list.
        KeysCase{"OtherExtendedKeysAreTypedAsTwoCharacters",
                 {Key::extended(74), Key::extended(133), Key::extended(15), Key::extended(85)},
                 {"\0J\0\x85\0\x0f\0U"s},
                 {{14,
                   {shown(0, 0, 3), shown('J', 0, 3), shown(0, 0, 3), shown(133, 0, 3), shown(0, 0, 3),
                    shown(15, 0, 3), shown(0, 0, 3), shown('U', 0, 3), kBlankField}}}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// Wraps that only two-character keys bring about: nothing is redrawn, and the
// next letter shows on the next row with its echo.
struct TwoCharacterWrap {
  const char* name;
  std::string typed;
  Key key;
  std::string line;       // slot 1
  std::string nextLine;   // slot 2, after a Q
  Cell column60;          // what a 42-character echo left there
};

void PrintTo(const TwoCharacterWrap& c, std::ostream* os) { *os << c.name; }

class EditorTwoCharacterWrapTest : public EditorTest, public ::testing::WithParamInterface<TwoCharacterWrap> {};

TEST_P(EditorTwoCharacterWrapTest, EndsTheLineWithoutARedraw) {
  const auto& wrap = GetParam();
  type(wrap.typed);
  press(wrap.key);
  const int64_t q = type("Q");
  press(kTab);
  ASSERT_EQ(edit(), -1);
  const TextScreen& atQ = screenWhen(q);
  EXPECT_EQ(rowText(atQ, 14, 19, 18 + int(wrap.typed.size())), wrap.typed);
  EXPECT_TRUE(cellsAre(atQ, 14, 19, 58, 0, 3));  // still the echo's colour
  EXPECT_TRUE(cellsAre(atQ, 14, 59, 59, 0, 1, false, ' '));
  EXPECT_EQ(atQ.cell(14, 60), wrap.column60);
  EXPECT_TRUE(cellsAre(atQ, 15, 19, 58, 1, 3, false, ' '));
  EXPECT_EQ(slot(1), wrap.line);
  EXPECT_EQ(slot(2), wrap.nextLine);
  EXPECT_EQ(text(15, 19, 18 + int(wrap.nextLine.size())), wrap.nextLine);
  EXPECT_EQ(runState().lineCount, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Editor, EditorTwoCharacterWrapTest,
    ::testing::Values(
        // Alt+D is a zero and a 32: the line ends with that blank and is kept whole.
        TwoCharacterWrap{"EndingInABlankKeepsTheWholeLine", kFortyLetters.substr(0, 39), Key::extended(32),
                         kFortyLetters.substr(0, 39) + "\0 "s, "Q", shown(' ', 0, 1)},
        // F11 after 40 letters: 42 characters, no blank; its zero is dropped.
        TwoCharacterWrap{"PastFortyKeepsOnlyTheLastCharacter", kFortyLetters, Key::extended(133), kFortyLetters,
                         "\x85Q", shown(133, 0, 3)}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

class EditorF1Test : public EditorTest, public ::testing::WithParamInterface<uint8_t> {};

TEST_P(EditorF1Test, BlanksTheLineBeingTypedOnly) {
  type("AB\rCD");
  press(Key::extended(GetParam()));
  const int64_t e = type("E");
  press(kTab);
  ASSERT_EQ(edit(), -1);
  const TextScreen& atE = screenWhen(e);
  EXPECT_EQ(rowText(atE, 14, 19, 20), "AB");
  EXPECT_TRUE(cellsAre(atE, 14, 19, 20, 8, 3));
  EXPECT_TRUE(cellsAre(atE, 15, 19, 58, 8, 3, false, ' '));  // in the colour the echo left
  EXPECT_TRUE(cellsAre(atE, 15, 59, 60, 0, 1, false, ' '));
  EXPECT_EQ(slot(1), "AB");
  EXPECT_EQ(slot(2), "E");
  EXPECT_EQ(runState().lineCount, 1);
  EXPECT_EQ(runState().currentRow, 15);
}

INSTANTIATE_TEST_SUITE_P(Editor, EditorF1Test,
                         ::testing::Values(scan::kF1, scan::kShiftF1, scan::kCtrlF1, scan::kAltF1),
                         [](const auto& testCase) { return "Scan" + std::to_string(testCase.param); });

// Keys that came in one read of the terminal, as the decoder gives them: an
// F1 among them takes effect at its place, so the lines stored are the same
// as when the same keys come one by one.
struct F1Burst {
  const char* name;
  std::string bytes;  // what the terminal sent in one write
  std::vector<std::string> lines;  // slots 1 on
};
void PrintTo(const F1Burst& burst, std::ostream* os) { *os << burst.name; }

class EditorF1BurstTest : public EditorTest, public ::testing::WithParamInterface<F1Burst> {
 protected:
  std::vector<Key> decoded() const {
    KeyDecoder decoder;
    std::vector<Key> keys;
    decoder.push(GetParam().bytes, 0, keys);
    decoder.flush(KeyDecoder::kEscapeTimeoutMicros, keys);
    return keys;
  }
  void expectLines() const {
    const auto& lines = GetParam().lines;
    for (size_t k = 0; k < lines.size(); ++k) EXPECT_EQ(slot(int(k) + 1), lines[k]) << "slot " << k + 1;
    EXPECT_EQ(slot(int(lines.size()) + 1), "");
  }
};

TEST_P(EditorF1BurstTest, InOneInputEvent) {
  lastKeyAt_ += kGap;
  for (const Key& key : decoded()) pressWaiting(key);
  press(kTab);  // in a read of its own, so that an F1 can be the last of the burst
  ASSERT_EQ(edit(), -1);
  expectLines();
}

TEST_P(EditorF1BurstTest, OneByOne) {
  for (const Key& key : decoded()) press(key);
  press(kTab);
  ASSERT_EQ(edit(), -1);
  expectLines();
}

INSTANTIATE_TEST_SUITE_P(
    Editor, EditorF1BurstTest,
    ::testing::Values(F1Burst{"First", "\x1bOPHELLO", {"HELLO"}},
                      F1Burst{"InTheMiddle", "HELLO\x1bOPWORLD", {"WORLD"}},
                      F1Burst{"Last", "HELLO\x1bOP", {""}},
                      F1Burst{"AfterEnter", "KEEP\rDROP\x1bOPNEW", {"KEEP", "NEW"}},
                      F1Burst{"RightAfterEnter", "KEEP\r\x1bOPNEW", {"KEEP", "NEW"}},
                      F1Burst{"ShiftF1", "AB\x1b[1;2PCD", {"CD"}},
                      F1Burst{"CtrlF1", "AB\x1b[1;5PCD", {"CD"}},
                      F1Burst{"AltF1", "AB\x1b[1;3PCD", {"CD"}},
                      F1Burst{"TwoInARow", "AB\x1bOP\x1bOPCD", {"CD"}},
                      F1Burst{"TwoApart", "AB\x1bOPCD\x1bOPEF\rGH", {"EF", "GH"}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(EditorTest, F1AfterAWrapKeepsTheLineTheWrapEnded) {
  const std::string words = "PACKED WITH UTILITIES FOR EVERY DISK ";
  type(words + "DRIV");
  press(Key::extended(scan::kF1));
  press(kTab);
  ASSERT_EQ(edit(), -1);
  EXPECT_EQ(text(14, 19, 55), words);
  EXPECT_TRUE(cellsAre(console.screen(), 14, 19, 58, 8, 3));
  EXPECT_TRUE(cellsAre(console.screen(), 15, 19, 58, 8, 3, false, ' '));
  EXPECT_EQ(slot(1), words);
  EXPECT_EQ(slot(2), "");
}

void expectEightLinesShown(const TextScreen& s) {
  for (int k = 1; k <= 8; ++k) {
    const int row = 13 + k;
    EXPECT_EQ(rowText(s, row, 19, 24), "LINE " + std::to_string(k));
    EXPECT_TRUE(cellsAre(s, row, 19, 24, 8, 3)) << row;
    EXPECT_TRUE(cellsAre(s, row, 25, 58, 1, 3, false, ' ')) << row;
    EXPECT_TRUE(cellsAre(s, row, 59, 60, 0, 1, false, ' ')) << row;
  }
  EXPECT_TRUE(cellsAre(s, 22, 17, 60, 0, 1, false, ' '));
  EXPECT_EQ(rowText(s, 23, 15, 59), kCaption);
  EXPECT_TRUE(cellsAre(s, 23, 15, 59, 0, 7));
  EXPECT_TRUE(cellsAre(s, 23, 60, 80, 5, 7, false, ' '));
  EXPECT_TRUE(cellsAre(s, 24, 1, 80, 5, 7, false, ' '));
  EXPECT_TRUE(cellsAre(s, 25, 1, 80, 5, 7, false, ' '));
}

// Enters already waiting when the eighth line is ended, then a letter.
class EditorFullByEnterTest : public EditorTest, public ::testing::WithParamInterface<int> {};

TEST_P(EditorFullByEnterTest, EndsAtTheFirstTurnWithoutAnEnter) {
  const int waiting = GetParam();
  typeSevenLines();
  type("LINE 8\r");
  for (int i = 0; i < waiting; ++i) pressWaiting(kEnter);
  pressWaiting(Key::character('X'));
  ASSERT_EQ(edit(), -1);
  for (int k = 1; k <= 8; ++k) EXPECT_EQ(slot(k), "LINE " + std::to_string(k));
  EXPECT_EQ(slot(9), "");
  EXPECT_EQ(slot(10), "");
  const int used = std::min(waiting, 2);  // slots 9 and 10; there is no slot 11
  EXPECT_EQ(runState().lineCount, 8 + used);
  EXPECT_EQ(runState().currentRow, 22 + used);
  expectEightLinesShown(console.screen());
}

INSTANTIATE_TEST_SUITE_P(Editor, EditorFullByEnterTest, ::testing::Values(0, 1, 2, 3),
                         [](const auto& testCase) { return std::to_string(testCase.param) + "Waiting"; });

TEST_F(EditorTest, FortyFirstCharacterOnTheEighthRowKeepsSevenLines) {
  typeSevenLines();
  type(kFortyLetters + "Z");
  pressWaiting(kEnter);  // never read: the editor has ended
  ASSERT_EQ(edit(), -1);
  for (int k = 1; k <= 7; ++k) EXPECT_EQ(slot(k), "LINE " + std::to_string(k));
  EXPECT_EQ(slot(8), "");
  EXPECT_EQ(runState().lineCount, 7);
  EXPECT_EQ(runState().currentRow, 22);
  EXPECT_EQ(text(21, 19, 58), kFortyLetters);
  EXPECT_TRUE(cellsAre(console.screen(), 21, 19, 58, 0, 3));
  EXPECT_TRUE(cellsAre(console.screen(), 21, 59, 60, 0, 1, false, ' '));
  EXPECT_TRUE(cellsAre(console.screen(), 22, 17, 60, 0, 1, false, ' '));
  EXPECT_EQ(console.readKey(), "\r");
}

TEST_F(EditorTest, TabOnTheEighthRowStoresTheEighthLine) {
  typeSevenLines();
  type("LAST\t");
  ASSERT_EQ(edit(), -1);
  EXPECT_EQ(slot(7), "LINE 7");
  EXPECT_EQ(slot(8), "LAST");
  EXPECT_EQ(runState().lineCount, 7);
}

TEST_F(EditorTest, F1AtTheTurnAfterTheEighthLineDoesNothing) {
  typeSevenLines();
  type("LINE 8\r");
  pressWaiting(Key::extended(scan::kF1));
  ASSERT_EQ(edit(), -1);
  expectEightLinesShown(console.screen());
  EXPECT_EQ(runState().currentRow, 22);
}

TEST_F(EditorTest, F1AfterTheEditorHasEndedDoesNothing) {
  type("AB\t");
  ASSERT_EQ(edit(), -1);
  const TextScreen ended = console.screen();
  device.keyAt(device.now(), Key::extended(scan::kF1));
  EXPECT_EQ(console.readKey(), "");
  EXPECT_EQ(runUntilEnd([&] { console.pollKeyTrap(); }), -1);
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) ASSERT_EQ(console.screen().cell(r, c), ended.cell(r, c)) << r << "," << c;
  }
  EXPECT_EQ(text(14, 19, 20), "AB");
  EXPECT_EQ(slot(1), "AB");
}

}  // namespace
}  // namespace okq
