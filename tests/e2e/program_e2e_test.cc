// The built program in a pseudo-terminal, driven with the bytes a terminal sends for real keys and read
// back cell by cell through the emulator: the paths the headless device cannot show (the key decoder fed
// real sequences, the colours and glyphs the terminal is asked for, the blink the device draws itself,
// the terminal's modes and the last screen after the end, the archiver run through the real shell).
//
// Each run gets a directory of its own. Expected cells are written from the screen layouts; a colour is
// compared as the palette entry the program picks for a text-screen colour, since that mapping, not a
// particular number, is what the terminal is meant to receive.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "devices/terminal/terminal_colours.hh"
#include "e2e/program_session.hh"
#include "e2e/pty_session.hh"
#include "e2e/robustness_support.hh"
#include "temp_dir.hh"
#include "zip_archives.hh"
#include "screens/settings.hh"

namespace okq::e2e {
namespace {

namespace fs = std::filesystem;
using testkit::readFile;
using testkit::TempDir;
using testkit::writeFile;

constexpr const char* kKeyUp = "\x1b[A";

// The screen of 25 rows fills the terminal exactly; its last row is blank at these ends, so the cursor
// goes there (the row cleared in the terminal's own colours) and nothing scrolls.
constexpr int kScrolledAtExit = 0;

// The palette entries the terminal gets for a text-screen colour: the foreground modulo 16 (16 and up
// blink), the background modulo 8.
int paletteForeground(int colour) { return terminalColour(ColourDepth::Palette256, colour % 16, 0).foreground; }
int paletteBackground(int colour) { return terminalColour(ColourDepth::Palette256, 0, colour % 8).background; }

std::u32string u32(std::string_view ascii) { return {ascii.begin(), ascii.end()}; }
std::u32string blanks(int count) { return std::u32string(static_cast<size_t>(count), U' '); }

// Consecutive cells of one row of the text screen, in one colour.
struct Span {
  int row;
  int column;
  std::u32string text;
  int foreground;
  int background;
};

// The cells that differ from the spans, one line each; empty when all match. A blank's foreground is
// not shown, so only its background counts. `rowShift` is how far the screen has scrolled up.
std::string mismatches(const PtySession& s, const std::vector<Span>& spans, int rowShift = 0) {
  constexpr int kShownAtMost = 10;
  std::ostringstream out;
  int count = 0;
  for (const Span& span : spans) {
    const int row = span.row - rowShift;
    if (row < 1) continue;
    for (size_t i = 0; i < span.text.size(); ++i) {
      const int column = span.column + static_cast<int>(i);
      const Cell cell = s.cell(row, column);
      const bool blank = span.text[i] == U' ';
      // A full block shows as a blank on the block's colour, which fills the cell whatever the font.
      const bool block = span.text[i] == kBlock[0];
      const bool textOk = cell.text == (block ? U" " : std::u32string(1, span.text[i]));
      const int background = block ? paletteForeground(span.foreground) : paletteBackground(span.background);
      const bool bgOk = !cell.bg.isDefault && cell.bg.index == background;
      const bool fgOk = blank || block || (!cell.fg.isDefault && cell.fg.index == paletteForeground(span.foreground));
      if (textOk && bgOk && fgOk) continue;
      if (++count > kShownAtMost) continue;
      out << "screen row " << span.row << " col " << column << ": shows '" << utf8(cell.text) << "' fg "
          << cell.fg.index << " bg " << cell.bg.index << ", layout wants '" << utf8(span.text.substr(i, 1))
          << "' in " << span.foreground << " on " << span.background << " (fg " << paletteForeground(span.foreground)
          << " bg " << paletteBackground(span.background) << ")\n";
    }
  }
  if (count > kShownAtMost) out << "and " << count - kShownAtMost << " more cells\n";
  return out.str();
}

// A row of the title region between the frame's two blocks on each side: the content spans, with the
// cells between them blank in the title region's 0 on 11.
std::vector<Span> framedRow(int row, std::vector<Span> content) {
  std::vector<Span> spans = {{row, 1, repeated(kBlock, 2), 1, 11}, {row, 79, repeated(kBlock, 2), 1, 11}};
  int next = 3;
  for (Span& span : content) {
    if (span.column > next) spans.push_back({row, next, blanks(span.column - next), 0, 11});
    next = span.column + static_cast<int>(span.text.size());
    spans.push_back(std::move(span));
  }
  if (next < 79) spans.push_back({row, next, blanks(79 - next), 0, 11});
  return spans;
}

// The finished banner on rows 2 to 10 (row 1's heading blinks and is looked at on its own).
std::vector<Span> bannerSpans() {
  std::vector<Span> spans;
  auto add = [&spans](std::vector<Span> more) { spans.insert(spans.end(), more.begin(), more.end()); };
  for (int row : {2, 5, 9}) add(framedRow(row, {}));
  add(framedRow(3, {{3, 7, U"ZEPHYRA SOFTWARE'S ", 15, 11},
                    {3, 26, U"* OKQUILL 2.0 * ", 5, 11},
                    {3, 42, U"FILE_ID.DIZ DESCRIPTION CREATOR", 15, 11}}));
  add(framedRow(4, {{4, 12, U"The ZEPHYRA PROJECT...the Next GeneratioN", 1, 11},
                    {4, 53, u32(bannerPhoneNumber), 14, 11}}));
  const std::u32string line = repeated(U"\u2500", 11);
  add(framedRow(6, {{6, 33, U" ", 0, 7},
                    {6, 34, U"\u250c", 8, 7},
                    {6, 35, line + U"\u2510", 15, 7},
                    {6, 47, U" ", 0, 7}}));
  add(framedRow(7, {{7, 33, U" ", 0, 7},
                    {7, 34, U"\u2502", 8, 7},
                    {7, 35, U" O-K QUILL ", 1, 7},
                    {7, 46, U"\u2502", 15, 7},
                    {7, 47, U" ", 0, 7}}));
  add(framedRow(8, {{8, 33, U" ", 0, 7},
                    {8, 34, U"\u2514" + line, 8, 7},
                    {8, 46, U"\u2518", 15, 7},
                    {8, 47, U" ", 0, 7}}));
  add(framedRow(10, {{10, 12, u32(noticeLine), 8, 11}}));
  return spans;
}

// Row 1: the top bar of blocks around the heading, which shows its text or, in the blink's other
// phase, its blue alone.
std::vector<Span> topBarSpans() { return {{1, 1, repeated(kBlock, 31), 1, 11}, {1, 48, repeated(kBlock, 33), 1, 11}}; }
const std::u32string kHeading = U"ZEPHYRA SOFTWARE";
std::vector<Span> topRowSpans(bool headingShown) {
  std::vector<Span> spans = topBarSpans();
  spans.push_back({1, 32, headingShown ? kHeading : blanks(16), 14, 1});
  return spans;
}

std::vector<Span> helpBarSpans() {
  return {{11, 1, repeated(kBlock, 9), 1, 11},
          {11, 10, kHelpText, 15, 1},
          {11, 73, repeated(kBlock, 8), 1, 11}};
}

// The finished closing screen, rows 11 to 25.
std::vector<Span> closingSpans() {
  std::vector<Span> spans = {{11, 1, blanks(80), 15, 1}};
  for (int row : {12, 13, 14, 15, 17, 19, 20, 21, 22, 23, 24, 25}) spans.push_back({row, 1, blanks(80), 0, 7});
  const std::vector<Span> texts = {
      {16, 1, blanks(12), 15, 7},
      {16, 13, U"THANK YOU FOR USING ZEPHYRA SOFTWARE'S ", 15, 7},
      {16, 52, U"*", 0, 7},
      {16, 53, U" OKQUILL 2.0 ", 5, 7},
      {16, 66, U"*", 0, 7},
      {16, 67, blanks(14), 0, 7},
      {18, 1, blanks(9), 15, 7},
      {18, 10, U"DON'T FORGET TO CALL THE ", 15, 7},
      {18, 35, U"ZEPHYRA PROJECT BBS ", 1, 7},
      {18, 55, U"* ", 0, 7},
      {18, 57, u32(closingPhoneNumber), 14, 7},
      {18, 69, blanks(12), 14, 7},
  };
  spans.insert(spans.end(), texts.begin(), texts.end());
  return spans;
}

// The last screen of a run to its end: the banner above the closing screen.
std::vector<Span> bannerAndClosingSpans() {
  std::vector<Span> spans = bannerSpans();
  const std::vector<Span> closing = closingSpans();
  spans.insert(spans.end(), closing.begin(), closing.end());
  return spans;
}

// The spans above a row: the last row is the shell's at the end.
std::vector<Span> above(std::vector<Span> spans, int row) {
  std::erase_if(spans, [row](const Span& span) { return span.row >= row; });
  return spans;
}

// The column where a text of `length` characters starts when centred on the 80 columns: 40 - n/2,
// halves to the even neighbour.
int centredColumn(int length) { return static_cast<int>(std::nearbyint(40.0 - length / 2.0)); }

// A frame reaches the terminal in several pieces, so a screen is judged once it has had time to show
// all of the expected cells: returns the cells that still differ when the wait gives up.
std::string awaitSpans(PtySession& s, const std::vector<Span>& spans, Duration timeout = 5s) {
  s.waitFor([&](const PtySession& p) { return mismatches(p, spans).empty(); }, timeout);
  return mismatches(s, spans);
}

bool waitForSpan(PtySession& s, int row, int column, std::u32string text, Duration timeout = 5s) {
  return s.waitFor([&](const PtySession& p) { return shows(p, row, column, text); }, timeout);
}

// The last character of the message is typed about 5.8 s after the thank-you line appears.
bool waitForFinishedMessage(PtySession& s) { return waitForSpan(s, 18, 57, u32(closingPhoneNumber), 20s); }

// The closing screen's last pause runs just after the number is complete, and only a key pressed once
// the final wait has begun ends it; so a key is pressed again and again until the program has gone.
// The wait lasts 4 s, so a run still going 3 s after the first press did not end at a key.
ExitStatus endClosingWaitWithKeys(PtySession& s) {
  const auto deadline = std::chrono::steady_clock::now() + 3s;
  ExitStatus status;
  while (!status.ended && std::chrono::steady_clock::now() < deadline) {
    s.type("x");
    status = s.waitExit(100ms);
  }
  return status;
}

TEST(ProgramEndToEnd, HelpBarShowsAtThePromptAndAnEmptyAnswerEndsWithTheTerminalAsItWas) {
  TempDir dir{"okquill-e2e"};
  PtySession s;
  s.start(programIn(dir.path()));
  ASSERT_TRUE(waitForPrompt(s)) << s.screenText();
  std::vector<Span> atPrompt = helpBarSpans();
  atPrompt.push_back({16, 36, blanks(12), 0, 11});
  EXPECT_EQ(awaitSpans(s, atPrompt), "") << s.screenText();
  // The line input shows the cursor on the field; everywhere else it is hidden.
  EXPECT_TRUE(s.waitFor([](const PtySession& p) { return p.cursorVisible() && p.cursor() == CursorPos{16, 36}; }))
      << "cursor " << (s.cursorVisible() ? "shown" : "hidden") << " at " << s.cursor().row << ","
      << s.cursor().col;

  s.type(kKeyEnter);
  const ExitStatus status = s.waitExit(5s);
  ASSERT_TRUE(status.ended) << s.screenText();
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(status.signal, 0);

  const std::optional<termios> after = s.termiosNow();
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(termiosDifference(s.termiosAtStart(), *after), "");
  EXPECT_TRUE(s.cursorVisible());

  // The last screen stays, just above the cursor, and the row the cursor is on is the terminal's own.
  std::vector<Span> lastScreen = helpBarSpans();
  lastScreen.push_back({15, 14, kPrompt, 0, 7});
  lastScreen.push_back({16, 36, blanks(12), 0, 11});
  EXPECT_EQ(mismatches(s, lastScreen, kScrolledAtExit), "") << s.screenText();
  EXPECT_EQ(s.cursor(), (CursorPos{25, 1}));
  EXPECT_TRUE(s.cell(25, 1).bg.isDefault);
  EXPECT_TRUE(dir.names().empty());  // no description file, no archive
}

TEST(ProgramEndToEnd, BannerIsDrawnAsLaidOutItsHeadingBlinksAndTheClosingScreenStaysAfterTheEnd) {
  TempDir dir{"okquill-e2e"};
  PtySession s;
  s.start(programIn(dir.path()));
  ASSERT_TRUE(waitForPrompt(s)) << s.screenText();

  EXPECT_EQ(awaitSpans(s, bannerSpans()), "") << s.screenText();

  // The heading: yellow on blue, shown and blanked in turn by the program, the top bar around it steady.
  const std::vector<Span> headingShown = topRowSpans(true);
  const std::vector<Span> headingBlank = topRowSpans(false);
  for (const auto* phase : {&headingShown, &headingBlank, &headingShown, &headingBlank}) {
    ASSERT_EQ(awaitSpans(s, *phase, 3s), "")
        << "the heading did not turn " << (phase == &headingShown ? "to its text" : "blank") << "\n"
        << s.screenText();
  }

  s.type("x.zip" + std::string(kKeyEnter));
  ASSERT_TRUE(waitForEditor(s)) << s.screenText();
  s.type(kKeyTab);
  ASSERT_TRUE(waitForFinishedMessage(s)) << s.screenText();
  EXPECT_EQ(awaitSpans(s, closingSpans()), "") << s.screenText();

  const ExitStatus status = endClosingWaitWithKeys(s);
  ASSERT_TRUE(status.ended) << "a key pressed during the final wait did not end the run\n" << s.screenText();
  EXPECT_EQ(status.code, 0);

  std::vector<Span> lastScreen = bannerSpans();
  const std::vector<Span> closing = closingSpans();
  lastScreen.insert(lastScreen.end(), closing.begin(), closing.end());
  EXPECT_EQ(mismatches(s, above(lastScreen, 25), kScrolledAtExit), "") << s.screenText();
  EXPECT_EQ(s.cursor(), (CursorPos{25, 1}));
  EXPECT_TRUE(s.cell(25, 1).bg.isDefault);
  const std::optional<termios> after = s.termiosNow();
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(termiosDifference(s.termiosAtStart(), *after), "");
}

// The end of the run on terminals of several heights: the last screen never scrolls. With rows below
// the screen the cursor goes to the first of them; without, onto the blank last row, which is the
// terminal's own again.
struct EndPlacement {
  int rows;
  int screenRowsKept;  // the screen's rows that stay as laid out
  CursorPos cursor;
};

class EndOfRunTest : public ::testing::TestWithParam<EndPlacement> {
 protected:
  void expectEnd(const PtySession& s, const std::vector<Span>& layout) {
    const EndPlacement& p = GetParam();
    EXPECT_EQ(mismatches(s, above(layout, p.screenRowsKept + 1)), "") << s.screenText();
    EXPECT_EQ(s.cursor(), p.cursor);
    if (p.rows <= 25) {
      EXPECT_TRUE(s.cell(p.rows, 1).bg.isDefault && s.cell(p.rows, 80).bg.isDefault) << s.screenText();
    }
    const std::optional<termios> after = s.termiosNow();
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(termiosDifference(s.termiosAtStart(), *after), "");
  }
  PtyOptions options(const TempDir& dir) {
    PtyOptions o = programIn(dir.path());
    o.rows = GetParam().rows;
    return o;
  }
};

TEST_P(EndOfRunTest, AfterAnEmptyName) {
  TempDir dir{"okquill-e2e"};
  PtySession s;
  s.start(options(dir));
  ASSERT_TRUE(waitForPrompt(s)) << s.screenText();
  s.type(kKeyEnter);
  const ExitStatus status = s.waitExit(5s);
  ASSERT_TRUE(status.ended) << s.screenText();
  EXPECT_EQ(status.code, 0);
  std::vector<Span> layout = bannerSpans();
  const std::vector<Span> bar = helpBarSpans();
  layout.insert(layout.end(), bar.begin(), bar.end());
  layout.push_back({15, 14, kPrompt, 0, 7});
  for (int row : {12, 13, 14, 17, 18, 19, 20, 21, 22, 23, 24, 25}) layout.push_back({row, 1, blanks(80), 0, 7});
  expectEnd(s, layout);
}

TEST_P(EndOfRunTest, AfterTheClosingScreen) {
  TempDir dir{"okquill-e2e"};
  PtySession s;
  s.start(options(dir));
  ASSERT_TRUE(waitForPrompt(s)) << s.screenText();
  s.type("x.zip" + std::string(kKeyEnter));
  ASSERT_TRUE(waitForEditor(s)) << s.screenText();
  s.type(kKeyTab);
  ASSERT_TRUE(waitForFinishedMessage(s)) << s.screenText();
  const ExitStatus status = endClosingWaitWithKeys(s);
  ASSERT_TRUE(status.ended) << s.screenText();
  EXPECT_EQ(status.code, 0);
  expectEnd(s, bannerAndClosingSpans());
}

INSTANTIATE_TEST_SUITE_P(Heights, EndOfRunTest,
                         ::testing::Values(EndPlacement{25, 24, {25, 1}}, EndPlacement{24, 23, {24, 1}},
                                           EndPlacement{30, 25, {26, 1}}),
                         [](const ::testing::TestParamInfo<EndPlacement>& height) {
                           return "80x" + std::to_string(height.param.rows);
                         });

TEST(ProgramEndToEnd, NameAndWrappedDescriptionTypedWithRealKeysF1RedoesTheLineAndAnArrowDoesNothing) {
  TempDir dir{"okquill-e2e"};
  PtySession s;
  s.start(programIn(dir.path()));
  ASSERT_TRUE(waitForPrompt(s)) << s.screenText();

  // 13 characters: one past the 12-cell field, and centred on row 12 from 33.5, which goes to 34.
  const std::string typedName = "drv-tools.zip";
  const std::u32string shownName = U"DRV-TOOLS.ZIP";
  s.type(typedName);
  ASSERT_EQ(awaitSpans(s, {{16, 36, u32(typedName), 0, 11}}), "") << s.screenText();
  s.type(kKeyEnter);
  ASSERT_EQ(awaitSpans(s, {{12, centredColumn(13), shownName, 5, 7}, {23, 15, kCaption, 0, 7}}), "")
      << s.screenText();

  // The V is the 41st character: the line wraps at its last blank.
  const std::u32string ended = U"PACKED WITH UTILITIES FOR EVERY DISK ";
  s.type(utf8(ended) + "DRIV");
  const std::vector<Span> endedRow = {
      {14, 17, blanks(2), 0, 1}, {14, 19, ended, 8, 11}, {14, 56, blanks(3), 8, 11}, {14, 59, blanks(2), 0, 1}};
  std::vector<Span> afterWrap = endedRow;
  afterWrap.insert(afterWrap.end(), {{13, 17, blanks(44), 0, 1},
                                     {15, 17, blanks(2), 0, 1},
                                     {15, 19, U"DRIV", 8, 11},
                                     {15, 23, blanks(36), 8, 11},
                                     {15, 59, blanks(2), 0, 1}});
  ASSERT_EQ(awaitSpans(s, afterWrap), "") << s.screenText();

  s.type("E");
  ASSERT_EQ(awaitSpans(s, {{15, 19, U"DRIVE", 0, 11}}), "") << s.screenText();

  s.type(kKeyF1);
  std::vector<Span> afterRedo = endedRow;
  afterRedo.push_back({15, 19, blanks(40), 0, 11});
  ASSERT_EQ(awaitSpans(s, afterRedo), "") << s.screenText();

  // Were the arrow's bytes not taken as one key, they would land in the line before the Z.
  s.type(kKeyUp);
  s.type("Z");
  std::vector<Span> afterArrow = endedRow;
  afterArrow.insert(afterArrow.end(), {{15, 19, U"Z", 0, 11}, {15, 20, blanks(39), 0, 11}});
  ASSERT_EQ(awaitSpans(s, afterArrow), "") << s.screenText();

  s.type(kKeyTab);
  ASSERT_TRUE(waitForFinishedMessage(s)) << s.screenText();
  const ExitStatus status = endClosingWaitWithKeys(s);
  ASSERT_TRUE(status.ended) << s.screenText();
  EXPECT_EQ(status.code, 0);

  // What the editor kept: the wrapped line with its blank, and of the second only what followed F1.
  std::string error;
  const testkit::Members members = testkit::readMembers(dir.path() / utf8(shownName), error);
  EXPECT_EQ(error, "");
  EXPECT_EQ(members, (testkit::Members{{"FILE_ID.DIZ", utf8(ended) + "\r\nZ\r\n"}}));
}

// A whole run with an archive that Info-ZIP made, typed the way a user would: the name in lower case
// (the archiver finds tools.zip for TOOLS.ZIP), a typo erased with the terminal's Backspace, a
// character outside ASCII, Enter and Tab.
struct WholeRun {
  std::string otherMember;  // readme.txt: compressible, so zip deflates it
  std::string zipBefore;    // the archive's bytes before the run
  std::string description;  // the bytes FILE_ID.DIZ must hold
};

WholeRun prepareInfoZipArchive(const TempDir& dir) {
  WholeRun run;
  for (int i = 0; i < 200; ++i) run.otherMember += "line " + std::to_string(i) + " of the tools\r\n";
  run.otherMember += std::string("\0\x01\xff", 3);
  writeFile(dir.path() / "readme.txt", run.otherMember);
  const std::string command = "cd '" + dir.path().string() + "' && zip -q -X tools.zip readme.txt && rm readme.txt";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("zip could not make the test archive");
  run.zipBefore = readFile(dir.path() / "tools.zip");
  // The terminal sends é as UTF-8; in the file it is its code page 437 byte, 0x82.
  run.description = "FAST DISK TOOLS\r\n2.0 for the caf\x82 PC\r\n";
  return run;
}

void typeWholeRun(PtySession& s, int rows = 25) {
  ASSERT_TRUE(waitForPrompt(s)) << s.screenText();
  s.type("tools.zip" + std::string(kKeyEnter));
  ASSERT_TRUE(waitForEditor(s)) << s.screenText();
  s.type(std::string("FAST DISK TOOLX") + kKeyBackspace + "S" + kKeyEnter + "2.0 for the caf\u00e9 PC" + kKeyTab);
  ASSERT_TRUE(waitForFinishedMessage(s)) << s.screenText();
  EXPECT_EQ(awaitSpans(s, above(closingSpans(), std::min(rows, 25) + 1)), "") << s.screenText();
}

TEST(ProgramEndToEnd, WholeRunAddsTheTypedDescriptionToAnInfoZipArchiveAndKeepsItsOtherMember) {
  TempDir dir{"okquill-e2e"};
  const WholeRun run = prepareInfoZipArchive(dir);
  PtySession s;
  s.start(programIn(dir.path()));
  typeWholeRun(s);
  if (HasFatalFailure()) return;
  const ExitStatus status = endClosingWaitWithKeys(s);
  ASSERT_TRUE(status.ended) << s.screenText();
  EXPECT_EQ(status.code, 0);

  EXPECT_EQ(dir.names(), std::vector<std::string>{"tools.zip"});  // FILE_ID.DIZ moved, nothing beside
  std::string error;
  const testkit::Members members = testkit::readMembers(dir.path() / "tools.zip", error);
  EXPECT_EQ(error, "");
  EXPECT_EQ(members, (testkit::Members{{"FILE_ID.DIZ", run.description},
                                                                 {"readme.txt", run.otherMember}}));
  EXPECT_EQ(mismatches(s, above(closingSpans(), 25), kScrolledAtExit), "") << s.screenText();
}

// The report is part of the closing screen, on rows 20 and 21 in red on light grey: nothing scrolls,
// on a terminal of 25 rows, of 24 (whose last row stays blank for the cursor) or of 30.
TEST(ProgramEndToEnd, WithoutAnArchiverTheRunFailsAndLeavesTheFileAndSaysSoOnTheClosingScreen) {
  // PATH names only an empty folder: the shell is /bin/sh itself, and a PKZIP
  // installed on the machine must not be found.
  TempDir emptyFolder{"okquill-e2e-path"};
  const std::string path = emptyFolder.path().string();
  const std::u32string fileLine = U"FILE_ID.DIZ was not added to TOOLS.ZIP; it is left in the current directory.";
  const std::u32string cause = U"PKZIP was not found: no program of that name is on PATH.";
  std::vector<Span> lastScreen = above(closingSpans(), 20);
  lastScreen.push_back({20, 1, fileLine, 4, 7});
  lastScreen.push_back({20, 77, blanks(4), 0, 7});
  lastScreen.push_back({21, 1, cause, 4, 7});
  lastScreen.push_back({21, 57, blanks(24), 0, 7});
  for (int row = 22; row <= 25; ++row) lastScreen.push_back({row, 1, blanks(80), 0, 7});
  for (const int rows : {25, 24, 30}) {
    SCOPED_TRACE(std::to_string(rows) + " rows");
    TempDir dir{"okquill-e2e"};
    const WholeRun run = prepareInfoZipArchive(dir);
    PtySession s;
    s.start(programIn(dir.path(), {"PATH=" + path}, rows));
    typeWholeRun(s, rows);
    if (HasFatalFailure()) return;
    const ExitStatus status = endClosingWaitWithKeys(s);
    ASSERT_TRUE(status.ended) << s.screenText();
    EXPECT_EQ(status.code, 1);

    EXPECT_EQ(dir.names(), (std::vector<std::string>{"FILE_ID.DIZ", "tools.zip"}));
    EXPECT_EQ(readFile(dir.path() / "FILE_ID.DIZ"), run.description);
    EXPECT_EQ(readFile(dir.path() / "tools.zip"), run.zipBefore);

    // The screen's own last row on a terminal of 24 or 25 rows is the shell's, blank in its colours;
    // a taller terminal shows all 25, the cursor on the row below them.
    const int lastRow = std::min(rows, 25);
    EXPECT_EQ(mismatches(s, above(lastScreen, rows > 25 ? 26 : lastRow)), "") << s.screenText();
    EXPECT_EQ(s.rowText(lastRow), std::string(80, ' ')) << s.screenText();
    EXPECT_EQ(s.cursor(), (CursorPos{rows > 25 ? 26 : lastRow, 1}));
    EXPECT_FALSE(s.screenContains("PKZIP: not found")) << "the shell's words said again\n" << s.screenText();
    const std::optional<termios> after = s.termiosNow();
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(termiosDifference(s.termiosAtStart(), *after), "");
  }
}

// An archiver that writes more lines than the work window holds, on terminals of several sizes: its
// lines scroll below the progress line only. Rows 1 to 15 show what they showed before it at every
// moment while it runs, the heading blinking on; nothing reaches the terminal's scroll-back; the
// closing screen follows as after any run, and the shell's lines after it scroll the whole terminal.
struct TerminalSize {
  int rows;
  int cols;
  int screenRowsKept;  // at the end, as in EndPlacement
  CursorPos cursor;
};

class ArchiverLinesTest : public ::testing::TestWithParam<TerminalSize> {};

// The work window down to the progress line for X.ZIP, rows 12 to 15, above it the banner without
// its heading, the top bar and the help bar.
std::vector<Span> progressScreenTop() {
  std::vector<Span> spans = bannerSpans();
  for (const std::vector<Span>& more : {topBarSpans(), helpBarSpans()}) spans.insert(spans.end(), more.begin(), more.end());
  for (int row : {12, 13, 14}) spans.push_back({row, 1, blanks(80), 0, 7});
  const int start = centredColumn(27);
  spans.insert(spans.end(), {{15, 1, blanks(start - 1), 0, 7},
                             {15, start, U"Adding ", 0, 7},
                             {15, start + 7, U"FILE_ID.DIZ ", 1, 7},
                             {15, start + 19, U"to ", 0, 7},
                             {15, start + 22, U"X.ZIP", 4, 7},
                             {15, start + 27, blanks(80 - start - 26), 0, 7}});
  return spans;
}

// The heading is looked at cell by cell: each is its letter or its blank, whichever phase it is in.
std::string progressScreenTopMismatches(const PtySession& s, const std::vector<Span>& top) {
  std::string out = mismatches(s, top);
  for (int i = 0; i < static_cast<int>(kHeading.size()); ++i) {
    const int column = 32 + i;
    if (mismatches(s, {{1, column, kHeading.substr(static_cast<size_t>(i), 1), 14, 1}}).empty() ||
        mismatches(s, {{1, column, U" ", 14, 1}}).empty()) {
      continue;
    }
    out += "the heading's cell in column " + std::to_string(column) + " is neither its letter nor its blank\n";
  }
  return out;
}

TEST_P(ArchiverLinesTest, ScrollBelowTheProgressLineOnlyAndNoneReachesTheScrollBack) {
  const TerminalSize size = GetParam();
  TempDir dir{"okquill-e2e"};
  robust::ArchiverGate gate(dir.path() / "archiver");
  writeFile(dir.path() / "archiver" / "bin" / "PKZIP",
            "#!/bin/sh\n: > \"$OKQ_TEST_GATE.started\"\nread passage < \"$OKQ_TEST_GATE\"\n"
            "i=1\nwhile [ $i -le 30 ]; do echo \"PKZIP: line $i\" >&2; i=$((i + 1)); done\n"
            "read passage < \"$OKQ_TEST_GATE\"\nexec \"$OKQ_REAL_PKZIP\" \"$@\"\n");
  PtyOptions options = programIn(dir.path(), {}, size.rows);
  options.cols = size.cols;
  for (const std::string& entry : gate.env()) options.env.push_back(entry);
  PtySession s;
  s.start(options);
  ASSERT_TRUE(waitForPrompt(s)) << s.screenText();
  s.type("x.zip" + std::string(kKeyEnter));
  ASSERT_TRUE(waitForEditor(s)) << s.screenText();
  s.type("HI" + std::string(kKeyTab));

  // The archiver has the terminal once the frame stands on the normal screen with the cursor shown
  // below the progress line.
  ASSERT_TRUE(robust::eventually(s, [&] { return gate.started(); })) << s.screenText();
  const std::vector<Span> top = progressScreenTop();
  ASSERT_TRUE(s.waitFor([&](const PtySession& p) {
    return progressScreenTopMismatches(p, top).empty() && p.cursorVisible() && p.cursor() == CursorPos{16, 1};
  })) << progressScreenTopMismatches(s, top) << s.screenText();
  std::string firstMoved;
  s.setScreenObserver([&](const PtySession& p) {
    if (!firstMoved.empty()) return;
    firstMoved = progressScreenTopMismatches(p, top);
    if (!firstMoved.empty()) firstMoved += p.screenText();
  });
  gate.open();
  // Each piece of output is all in the emulator before it is looked at: with the last line, all are.
  ASSERT_TRUE(s.waitForText("PKZIP: line 30")) << s.screenText();
  // The last eight on rows 16 to 23, the cursor on the blank row 24 below them.
  for (int line = 23; line <= 30; ++line) {
    EXPECT_TRUE(shows(s, line - 7, 1, u32("PKZIP: line " + std::to_string(line) + " "))) << s.screenText();
  }
  EXPECT_EQ(s.rowText(24).substr(0, 80), std::string(80, ' ')) << s.screenText();
  for (const bool shown : {true, false, true}) {
    EXPECT_EQ(awaitSpans(s, topRowSpans(shown), 3s), "")
        << "the heading did not turn " << (shown ? "to its text" : "blank") << " while the archiver ran\n"
        << s.screenText();
  }
  s.setScreenObserver({});
  EXPECT_EQ(firstMoved, "");
  EXPECT_EQ(s.scrollbackLines(), 0u) << "lines went to the scroll-back while the archiver ran";

  gate.open();
  ASSERT_TRUE(waitForFinishedMessage(s)) << s.screenText();
  const ExitStatus status = endClosingWaitWithKeys(s);
  ASSERT_TRUE(status.ended) << s.screenText();
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(mismatches(s, above(bannerAndClosingSpans(), size.screenRowsKept + 1)), "") << s.screenText();
  EXPECT_EQ(s.cursor(), size.cursor);
  EXPECT_EQ(s.scrollbackLines(), 0u);
  std::string error;
  EXPECT_EQ(testkit::readMembers(dir.path() / "X.ZIP", error), (testkit::Members{{"FILE_ID.DIZ", "HI\r\n"}})) << error;
  robust::expectWholeScreenScrolls(s, "after the run");
}

INSTANTIATE_TEST_SUITE_P(Sizes, ArchiverLinesTest,
                         ::testing::Values(TerminalSize{25, 80, 24, {25, 1}}, TerminalSize{24, 80, 23, {24, 1}},
                                           TerminalSize{40, 100, 25, {26, 1}}),
                         [](const ::testing::TestParamInfo<TerminalSize>& size) {
                           return std::to_string(size.param.cols) + "x" + std::to_string(size.param.rows);
                         });

// Under COMSPEC a name with a $ has no literal form (the shell may be of the POSIX family): the run ends
// at the prompt with the report, before the editor, and an earlier FILE_ID.DIZ is left as it was.
TEST(ProgramEndToEnd, UnderComspecANameTheShellCannotTakeIsRefusedAtThePromptAndNothingIsWritten) {
  TempDir dir{"okquill-e2e"};
  writeFile(dir.path() / "FILE_ID.DIZ", "IMPORTANT USER DATA\r\n");
  PtyOptions options = programIn(dir.path());
  std::replace(options.env.begin(), options.env.end(), std::string("COMSPEC"), std::string("COMSPEC=/bin/false"));
  PtySession s;
  s.start(options);
  ASSERT_TRUE(waitForPrompt(s)) << s.screenText();
  s.type("$x.zip\r");
  ASSERT_TRUE(waitForSpan(s, 18, 1, U"Bad file name")) << s.screenText();
  EXPECT_TRUE(waitForSpan(s, 19, 1, U"Hit any key to return to system")) << s.screenText();
  EXPECT_TRUE(shows(s, 15, 14, kPrompt)) << s.screenText();
  EXPECT_FALSE(s.screenContains("Enter Description")) << s.screenText();
  s.type("x");
  const ExitStatus status = s.waitExit(5s);
  ASSERT_TRUE(status.ended) << s.screenText();
  EXPECT_EQ(status.code, 1);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"FILE_ID.DIZ"});
  EXPECT_EQ(readFile(dir.path() / "FILE_ID.DIZ"), "IMPORTANT USER DATA\r\n");
}

}  // namespace
}  // namespace okq::e2e
