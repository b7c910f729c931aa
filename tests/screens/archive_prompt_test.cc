// The archive name prompt on the headless console: the prompt and its field,
// the echo of the typed line, what becomes of the answer, and the name shown
// centred on row 12.
#include <gtest/gtest.h>

#include <string>

#include "flow/sequence.hh"
#include "headless_fixture.hh"
#include "screens/entry/archive_prompt.hh"

namespace okq {
namespace {

using testkit::cellsAre;
using testkit::rowText;

constexpr std::string_view kPrompt = "Path & Name of FILE to Modify [C:\\FILE\\FILENAME.ZIP]";

class ArchivePromptTest : public testkit::HeadlessTest {
 protected:
  // The screen as the flow leaves it for the prompt, then the typed keys.
  void SetUp() override {
    paintRegions();
    showHelpBar();
  }
  int ask(std::string_view typed) {
    device.typeAt(1'000, typed, 1'000);
    return runUntilEnd([] { askArchiveName(); });
  }
  // What the screen showed while the last key of the line was awaited.
  const TextScreen& lastFrame() const { return device.frames().back().screen; }
};

// Letters of a to z over and over, n of them.
std::string lowerName(size_t n) {
  std::string name;
  for (size_t i = 0; i < n; ++i) name += static_cast<char>('a' + i % 26);
  return name;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return s;
}

TEST_F(ArchivePromptTest, DrawsThePromptOnRow15AndTheFieldOnRow16) {
  ASSERT_EQ(ask("x\r"), -1);
  const TextScreen& before = device.frames().front().screen;  // before any key arrived
  EXPECT_EQ(rowText(before, 15, 14, 65), kPrompt);
  EXPECT_TRUE(cellsAre(before, 15, 14, 65, 0, 7));
  EXPECT_TRUE(cellsAre(before, 15, 1, 13, 0, 7, false, ' '));
  EXPECT_TRUE(cellsAre(before, 15, 66, 80, 0, 7, false, ' '));
  EXPECT_TRUE(cellsAre(before, 16, 36, 47, 0, 3, false, ' '));  // background 11 shows as 3
  EXPECT_TRUE(cellsAre(before, 16, 1, 35, 0, 7, false, ' '));
  EXPECT_TRUE(cellsAre(before, 16, 48, 80, 0, 7, false, ' '));
  for (int row : {12, 13, 14, 17, 24, 25}) EXPECT_TRUE(cellsAre(before, row, 1, 80, 0, 7, false, ' ')) << row;
  EXPECT_TRUE(before.cursorVisible());
  EXPECT_EQ(before.cursorRow(), 16);
  EXPECT_EQ(before.cursorColumn(), 36);
}

TEST_F(ArchivePromptTest, EchoesFromColumn36AndRunsPastTheField) {
  const std::string typed = "c:\\files\\tools.zip";  // 18 characters: columns 36 to 53
  ASSERT_EQ(ask(typed + "\r"), -1);
  const TextScreen& typing = lastFrame();
  EXPECT_EQ(rowText(typing, 16, 36, 53), typed);
  EXPECT_TRUE(cellsAre(typing, 16, 36, 53, 0, 3));
  EXPECT_TRUE(cellsAre(typing, 16, 54, 80, 0, 7, false, ' '));

  EXPECT_EQ(runState().archiveName, "C:\\FILES\\TOOLS.ZIP");
  // 18 characters: 40 - 9 = column 31, in 5 on 7 on a cleared work window.
  EXPECT_EQ(text(12, 31, 48), "C:\\FILES\\TOOLS.ZIP");
  EXPECT_TRUE(cellsAre(console.screen(), 12, 31, 48, 5, 7));
  EXPECT_TRUE(cellsAre(console.screen(), 12, 1, 30, 5, 7, false, ' '));
  EXPECT_TRUE(cellsAre(console.screen(), 12, 49, 80, 5, 7, false, ' '));
  for (int row = 13; row <= 25; ++row) EXPECT_TRUE(cellsAre(console.screen(), row, 1, 80, 5, 7, false, ' ')) << row;
  // What the editor finds.
  EXPECT_EQ(console.screen().windowTop(), 12);
  EXPECT_EQ(console.screen().windowBottom(), 24);
  EXPECT_EQ(console.screen().foreground(), 5);
  EXPECT_EQ(console.screen().background(), 7);
  EXPECT_FALSE(console.screen().cursorVisible());
}

struct Centring {
  size_t length;
  int column;
};

class ArchiveNameCentringTest : public ArchivePromptTest, public ::testing::WithParamInterface<Centring> {};

TEST_P(ArchiveNameCentringTest, StartsAtTheRoundedColumnOnRow12) {
  const auto [length, column] = GetParam();
  const std::string name = lowerName(length);
  ASSERT_EQ(ask(name + "\r"), -1);
  EXPECT_EQ(runState().archiveName, upper(name));
  const int shown = std::min<int>(int(length), 80);
  EXPECT_EQ(text(12, column, column + shown - 1), upper(name).substr(0, shown));
  EXPECT_TRUE(cellsAre(console.screen(), 12, column, column + shown - 1, 5, 7));
  if (column > 1) {
    EXPECT_TRUE(cellsAre(console.screen(), 12, 1, column - 1, 5, 7, false, ' '));
  }
  if (column + shown <= 80) {
    EXPECT_TRUE(cellsAre(console.screen(), 12, column + shown, 80, 5, 7, false, ' '));
  }
  // Nothing runs on into row 13, and nothing scrolls row 12 away.
  for (int row = 13; row <= 25; ++row) EXPECT_TRUE(cellsAre(console.screen(), row, 1, 80, 5, 7, false, ' ')) << row;
}

INSTANTIATE_TEST_SUITE_P(Archive, ArchiveNameCentringTest,
                         ::testing::Values(Centring{12, 34}, Centring{13, 34}, Centring{15, 32}, Centring{16, 32},
                                           Centring{17, 32}, Centring{78, 1}, Centring{79, 1}, Centring{80, 1},
                                           Centring{81, 1}, Centring{255, 1}),
                         [](const auto& testCase) { return "Length" + std::to_string(testCase.param.length); });

struct Answer {
  const char* name;
  std::string typed;
  std::string archiveName;
};

class ArchiveAnswerTest : public ArchivePromptTest, public ::testing::WithParamInterface<Answer> {};

TEST_P(ArchiveAnswerTest, KeepsTheItemInUpperCase) {
  ASSERT_EQ(ask(GetParam().typed + "\r"), -1);
  EXPECT_EQ(runState().archiveName, GetParam().archiveName);
}

INSTANTIATE_TEST_SUITE_P(
    Archive, ArchiveAnswerTest,
    ::testing::Values(Answer{"OuterBlanksDroppedInnerKept", "   my old  file.zip   ", "MY OLD  FILE.ZIP"},
                      Answer{"LeadingTabDropped", "\tdisk.zip", "DISK.ZIP"},
                      Answer{"MixedCase", "C:\\Files\\Tools.Zip", "C:\\FILES\\TOOLS.ZIP"},
                      // CP437 letters (130 e acute, 132 a diaeresis) are not a to z: they keep their case.
                      Answer{"OnlyAToZUpperCased", "caf\x82-b\x84r.zip", "CAF\x82-B\x84R.ZIP"},
                      Answer{"QuotedWithComma", "  \"a,b.zip\"", "A,B.ZIP"},
                      Answer{"QuotedKeepsOuterBlanks", "\" x.zip \"  ", " X.ZIP "},
                      Answer{"UnclosedQuoteRunsToTheEnd", "\"a, b", "A, B"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(ArchivePromptTest, UnquotedCommaIsRefusedAndTheLineReadAgainBelow) {
  ASSERT_EQ(ask("a,b.zip\rc.zip\r"), -1);
  // The refused line stays on row 16; the message takes row 17 and the new
  // line is read from column 1 of row 18, in the field's colour.
  const TextScreen& typing = lastFrame();
  EXPECT_EQ(rowText(typing, 15, 14, 65), kPrompt);
  EXPECT_EQ(rowText(typing, 16, 36, 42), "a,b.zip");
  EXPECT_EQ(rowText(typing, 17, 1, 15), "Redo from start");
  EXPECT_TRUE(cellsAre(typing, 17, 1, 15, 0, 3));
  EXPECT_EQ(rowText(typing, 18, 1, 5), "c.zip");
  EXPECT_TRUE(cellsAre(typing, 18, 1, 5, 0, 3));
  EXPECT_TRUE(cellsAre(typing, 18, 6, 80, 0, 7, false, ' '));
  EXPECT_EQ(runState().archiveName, "C.ZIP");
}

TEST_F(ArchivePromptTest, F1WhileTypingAddsNothingAndLaterDrawsNothing) {
  device.typeAt(1'000, "ab", 1'000);
  for (uint8_t f1 : {scan::kF1, scan::kShiftF1, scan::kCtrlF1, scan::kAltF1}) device.keyAfter(1'000, Key::extended(f1));
  device.keyAfter(1'000, Key::character('c'));
  device.keyAfter(1'000, Key::character('\r'));
  ASSERT_EQ(runUntilEnd([] { askArchiveName(); }), -1);
  EXPECT_EQ(runState().archiveName, "ABC");
  // The recorded presses, let act before the editor has started, change nothing.
  const TextScreen shown = console.screen();
  EXPECT_EQ(runUntilEnd([&] { console.pollKeyTrap(); }), -1);
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) ASSERT_EQ(console.screen().cell(r, c), shown.cell(r, c)) << r << "," << c;
  }
}

// A name the command shell has no literal form for is refused as soon as
// it is typed, with the fatal report below the field: the name is never shown
// on row 12 and no editor follows. The rule is the shell's own, per host:
// COMSPEC on Linux may hand its line to a POSIX shell, cmd.exe on Windows
// acts on less inside double quotes, /bin/sh takes every name in quotes.
TEST(ArchivePromptShellRule, ANameTheShellCannotTakeEndsTheRunAtThePromptWithBadFileName) {
  const Shell linuxComspec{"/opt/dos/command.com"};
  const Shell windowsCmd{"C:\\Windows\\System32\\cmd.exe", true};
  const Shell binSh{};
  struct Case {
    const Shell& shell;
    std::string typed;
    bool refused;
  };
  const Case cases[] = {
      {linuxComspec, "$x.zip", true},
      {linuxComspec, "\"100%.zip\"", true},
      {linuxComspec, "hi!.zip", true},
      {linuxComspec, "`id`.zip", true},
      {linuxComspec, "a\\\\b.zip", true},
      {linuxComspec, "dir\\", true},
      {linuxComspec, "a\"b.zip", true},
      {linuxComspec, "a\tb.zip", true},
      {linuxComspec, "c:\\files\\tools.zip", false},
      {linuxComspec, "my files (1).zip", false},
      {linuxComspec, "c:a.zip", false},  // a drive letter is for the archiver to refuse
      {windowsCmd, "\"100%.zip\"", true},
      {windowsCmd, "a\"b.zip", true},
      {windowsCmd, "dir\\", true},
      {windowsCmd, "a\tb.zip", true},
      {windowsCmd, "$x.zip", false},
      {windowsCmd, "hi!.zip", false},
      {windowsCmd, "c:\\program files (x86)\\a&b.zip", false},
      {windowsCmd, "\\\\server\\share\\a.zip", false},
      // What Windows gives another meaning: a stream, characters no name may
      // hold, a device in any directory and with any extension.
      {windowsCmd, "tools.zip:ads", true},
      {windowsCmd, "c:\\files\\a:b.zip", true},
      {windowsCmd, "1:a.zip", true},
      {windowsCmd, "c:a.zip", false},
      {windowsCmd, "\\\\?\\c:\\files\\a.zip", false},
      {windowsCmd, "a|b.zip", true},
      {windowsCmd, "a<b.zip", true},
      {windowsCmd, "a>b.zip", true},
      {windowsCmd, "nul", true},
      {windowsCmd, "nul.zip", true},
      {windowsCmd, "c:\\files\\con", true},
      {windowsCmd, "prn.tar.gz", true},
      {windowsCmd, "aux .zip", true},
      {windowsCmd, "com1", true},
      {windowsCmd, "lpt9.zip", true},
      {windowsCmd, "c:com2..", true},
      {windowsCmd, "com\xFD.zip", true},  // CP437's superscript two
      {windowsCmd, "com0.zip", false},
      {windowsCmd, "com10.zip", false},
      {windowsCmd, "console.zip", false},
      {windowsCmd, "nul\\a.zip", false},  // only the last part names the device
      {windowsCmd, "a*.zip", false},        // wildcards are for the archiver to refuse
      {windowsCmd, "a?.zip", false},
      {linuxComspec, "nul.zip", false},
      {linuxComspec, "a:b.zip", false},
      {binSh, "$x%!.zip", false},
      {binSh, "dir\\", false},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.shell.comspec + " " + tc.typed);
    resetRunState();
    HeadlessDevice device;
    device.host().childRunner = [](const std::vector<std::string>&) { return ChildResult{}; };
    device.host().commandShell = tc.shell;
    Console console(device.host(), device);
    ConsoleInstall install(console);
    paintRegions();
    showHelpBar();
    device.typeAt(1'000, tc.typed + "\r", 1'000);
    device.keyAfter(1'000, Key::character(' '));
    int status = -1;
    try {
      askArchiveName();
    } catch (const RunEnd& end) {
      status = end.status;
    }
    const TextScreen& screen = console.screen();
    if (!tc.refused) {
      EXPECT_EQ(status, -1);
      EXPECT_NE(rowText(screen, 12), std::string(80, ' '));  // the name, shown for the editor
      continue;
    }
    EXPECT_EQ(status, kExitFailure);
    // Enter left the cursor on row 17; the report takes a new line, its
    // message and a line for the key.
    EXPECT_EQ(rowText(screen, 15, 14, 65), kPrompt);
    EXPECT_EQ(rowText(screen, 17), std::string(80, ' '));
    EXPECT_EQ(rowText(screen, 18, 1, 13), "Bad file name");
    EXPECT_EQ(rowText(screen, 19, 1, 31), "Hit any key to return to system");
    for (int row : {12, 13, 14}) EXPECT_EQ(rowText(screen, row), std::string(80, ' ')) << row;
    EXPECT_TRUE(device.host().children().empty());
  }
  resetRunState();
}

class ArchiveEmptyAnswerTest : public ArchivePromptTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(ArchiveEmptyAnswerTest, EndsTheRunWithStatus0AndDrawsNothingMore) {
  EXPECT_EQ(ask(GetParam() + "\r"), kExitOk);
  EXPECT_EQ(runState().archiveName, "");
  // The screen is the one the line was typed on, prompt and field included.
  const TextScreen& typing = lastFrame();
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) ASSERT_EQ(console.screen().cell(r, c), typing.cell(r, c)) << r << "," << c;
  }
  EXPECT_EQ(text(15, 14, 65), kPrompt);
  EXPECT_TRUE(cellsAre(console.screen(), 16, 36 + int(GetParam().size()), 47, 0, 3, false, ' '));
}

INSTANTIATE_TEST_SUITE_P(Archive, ArchiveEmptyAnswerTest, ::testing::Values("", "     ", "\"\""),
                         [](const auto& testCase) { return "Typed" + std::to_string(testCase.index); });

}  // namespace
}  // namespace okq
