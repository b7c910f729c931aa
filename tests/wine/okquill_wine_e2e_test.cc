// okquill.exe under wine in a pseudo-terminal, read back through libvterm.
// Wine's console on a terminal draws the cells that WriteConsoleOutputW wrote
// and turns the terminal's key sequences into key records with their PC scan
// codes, so these runs go through the Windows console device for real: its
// frame, its key mapping with the F1 trap, the shell run through COMSPEC, and
// what it puts back at the end.
//
// Wine draws a cell's colour as the terminal's own sixteen (SGR 30-37, 90-97),
// so a text-screen colour is expected as that palette entry: the PC numbers
// blue 1 and red 4 are swapped against the ANSI order, bright is 8 up.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/pty_session.hh"
#include "e2e/temp_dir.hh"
#include "flow/settings.hh"

namespace okq::e2e {
namespace {

constexpr const char* kKeyShiftF1 = "\x1b[1;2P";

int ansiColour(int pc) { return ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2) | (pc & 8); }

struct Span {
  int row;
  int column;
  std::u32string text;
  int foreground;  // ignored for blanks
  int background;  // 0-7
};

std::string narrow(const std::u32string& text) {
  std::string out;
  for (char32_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

// The cells that differ from the spans, one line each; empty when all match.
std::string mismatches(const PtySession& s, const std::vector<Span>& spans) {
  std::ostringstream out;
  for (const Span& span : spans) {
    for (size_t i = 0; i < span.text.size(); ++i) {
      const int column = span.column + static_cast<int>(i);
      const Cell cell = s.cell(span.row, column);
      const bool textOk = cell.text == std::u32string(1, span.text[i]);
      const bool bgOk = cell.bg.index == ansiColour(span.background);
      const bool fgOk = span.text[i] == U' ' || cell.fg.index == ansiColour(span.foreground);
      if (textOk && bgOk && fgOk) continue;
      out << "row " << span.row << " col " << column << ": shows U+" << std::hex
          << (cell.text.empty() ? 0u : static_cast<unsigned>(cell.text[0])) << std::dec << " fg " << cell.fg.index
          << " bg " << cell.bg.index << ", layout wants '" << narrow(span.text.substr(i, 1)) << "' in "
          << span.foreground << " on " << span.background << "\n";
    }
  }
  return out.str();
}

std::string awaitSpans(PtySession& s, const std::vector<Span>& spans, Duration timeout = 10s) {
  s.waitFor([&](const PtySession& p) { return mismatches(p, spans).empty(); }, timeout);
  return mismatches(s, spans);
}

std::string slurp(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

const std::u32string kBlock = U"\u2588";
std::u32string repeated(const std::u32string& glyph, int count) {
  std::u32string text;
  for (int i = 0; i < count; ++i) text += glyph;
  return text;
}

const std::u32string kPrompt = U"Path & Name of FILE to Modify [C:\\FILE\\FILENAME.ZIP]";
const std::u32string kCaption = U"   Enter Description to Add  [up to 8 lines] ";

// The program under wine with the test run's prefix, in a directory of its own.
PtyOptions windowsProgramIn(const TempDir& dir) {
  return {.argv = {"wine", OKQ_WINDOWS_BINARY},
          .env = {"WINEDEBUG=-all", "WINEDLLOVERRIDES=mscoree,mshtml=", "DISPLAY",
                  std::string("WINEPREFIX=") + OKQ_WINEPREFIX},
          .cwd = dir.path().string(),
          .rows = 25,
          .cols = 80};
}

// The terminal's modes belong to wine's console process, which puts them back
// on its way out, a moment after the program itself has ended; how they
// differ from those at the start once that has had 3 s.
std::string termiosAfterTheEnd(PtySession& s) {
  std::string difference = "the terminal went away";
  s.waitFor(
      [&difference](const PtySession& p) {
        const std::optional<termios> now = p.termiosNow();
        difference = now ? termiosDifference(p.termiosAtStart(), *now) : "the terminal went away";
        return difference.empty();
      },
      3s);
  return difference;
}

bool waitForPrompt(PtySession& s) {
  return awaitSpans(s, {{15, 14, kPrompt, 0, 7}}, 20s).empty();
}

TEST(WindowsProgramUnderWine, BannerAndPromptAreDrawnAsLaidOutInCp437Cells) {
  TempDir dir{"okquill-wine"};
  PtySession s;
  s.start(windowsProgramIn(dir));
  ASSERT_TRUE(waitForPrompt(s)) << s.screenText();
  const std::vector<Span> layout = {
      {2, 1, repeated(kBlock, 2), 1, 3},
      {2, 79, repeated(kBlock, 2), 1, 3},
      {3, 7, U"ZEPHYRA SOFTWARE'S ", 15, 3},
      {3, 26, U"* OKQUILL 2.0 * ", 5, 3},
      {6, 34, U"\u250c", 8, 7},
      {6, 35, repeated(U"\u2500", 11) + U"\u2510", 15, 7},
      {7, 34, U"\u2502", 8, 7},
      {11, 1, repeated(kBlock, 9), 1, 3},
      {11, 10, U"PRESS F1 TO RE-DO A LINE    ***    PRESS <TAB> TO END AND SAVE ", 15, 1},
      {16, 36, std::u32string(12, U' '), 0, 3},
  };
  EXPECT_EQ(awaitSpans(s, layout), "") << s.screenText();
  // The line input shows the cursor on the field.
  EXPECT_TRUE(s.waitFor([](const PtySession& p) { return p.cursorVisible() && p.cursor() == CursorPos{16, 36}; }))
      << "cursor " << (s.cursorVisible() ? "shown" : "hidden") << " at " << s.cursor().row << "," << s.cursor().col;

  s.type(kKeyEnter);
  const ExitStatus status = s.waitExit(10s);
  ASSERT_TRUE(status.ended) << s.screenText();
  EXPECT_EQ(status.code, 0);
  // The console is put back: the terminal's modes, a visible cursor, the last screen kept.
  EXPECT_EQ(termiosAfterTheEnd(s), "");
  EXPECT_TRUE(s.cursorVisible());
  // The last row is blank, so the cursor goes to its column 1 and the frame stays where it was.
  EXPECT_EQ(mismatches(s, {{15, 14, kPrompt, 0, 7}, {11, 10, U"PRESS F1", 15, 1}}), "") << s.screenText();
  EXPECT_EQ(s.cursor(), (CursorPos{25, 1}));
  EXPECT_TRUE(dir.names().empty());
}

TEST(WindowsProgramUnderWine, CtrlCInTheLineInputEndsTheRunWithBreak) {
  TempDir dir{"okquill-wine"};
  PtySession s;
  s.start(windowsProgramIn(dir));
  ASSERT_TRUE(waitForPrompt(s)) << s.screenText();
  s.type("abc");
  ASSERT_TRUE(s.waitForText("abc")) << s.screenText();
  s.type("\x03");
  ASSERT_TRUE(s.waitForText("*Break*")) << s.screenText();
  ASSERT_TRUE(s.waitForText("Hit any key to return to system")) << s.screenText();
  s.type("x");
  const ExitStatus status = s.waitExit(10s);
  ASSERT_TRUE(status.ended) << s.screenText();
  EXPECT_EQ(status.code, 130);
  EXPECT_EQ(termiosAfterTheEnd(s), "");
  EXPECT_TRUE(dir.names().empty());
}

// The closing screen's message is typed out and then waits 4 s or for a
// key: once it is all there, a key ends the run.
ExitStatus endAtTheClosingScreen(PtySession& s) {
  ExitStatus status;
  if (!s.waitForText(closingPhoneNumber, 30s)) return status;
  for (int i = 0; i < 30 && !status.ended; ++i) {
    s.type("x");
    status = s.waitExit(200ms);
  }
  return status;
}

// A stand-in archiver beside the program: a batch file that cmd.exe finds in
// the current directory, keeps its arguments and the description it was
// given, and moves the file away as PKZIP -M does.
void writeArchiverBatch(const TempDir& dir) {
  std::ofstream(dir.path() / "PKZIP.BAT", std::ios::binary)
      << "@echo off\r\necho %*> ARGS.TXT\r\ncopy FILE_ID.DIZ SEEN.DIZ > nul\r\ndel FILE_ID.DIZ\r\n";
}

TEST(WindowsProgramUnderWine, F1InEveryShiftStateRedoesTheLineAndTheWholeRunReachesTheArchiver) {
  TempDir dir{"okquill-wine"};
  writeArchiverBatch(dir);
  PtySession s;
  s.start(windowsProgramIn(dir));
  ASSERT_TRUE(waitForPrompt(s)) << s.screenText();
  s.type("t.zip");
  s.type(kKeyEnter);
  ASSERT_TRUE(awaitSpans(s, {{23, 15, kCaption, 0, 7}}).empty()) << s.screenText();
  EXPECT_TRUE(s.waitForText("T.ZIP")) << s.screenText();

  // What F1 and Shift+F1 take away is never part of the description. Each
  // key waits for the one before it to show: wine's console hands over the
  // first keys after a pause late and all at once (see the report of issue 16).
  const auto fieldShows = [&s](const std::u32string& text) {
    return awaitSpans(s, {{14, 19, text + std::u32string(40 - text.size(), U' '), 0, 3}}).empty();
  };
  s.type("not this");
  ASSERT_TRUE(fieldShows(U"not this")) << s.screenText();
  s.type(kKeyF1);
  ASSERT_TRUE(fieldShows(U"")) << s.screenText();
  s.type("nor this");
  ASSERT_TRUE(fieldShows(U"nor this")) << s.screenText();
  s.type(kKeyShiftF1);
  ASSERT_TRUE(fieldShows(U"")) << s.screenText();
  s.type("first line");
  ASSERT_TRUE(fieldShows(U"first line")) << s.screenText();
  s.type(kKeyEnter);
  s.type("second");
  s.type(kKeyTab);

  ASSERT_TRUE(s.waitForText("THANK YOU FOR USING ZEPHYRA SOFTWARE'S", 20s)) << s.screenText();
  const ExitStatus status = endAtTheClosingScreen(s);
  ASSERT_TRUE(status.ended) << s.screenText();
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(slurp(dir.path() / "SEEN.DIZ"), "first line\r\nsecond\r\n");
  // cmd.exe's %* keeps the blank before "> nul" and the DOS shell's quotes
  // around the archive's name: the line came through as it was made.
  EXPECT_EQ(slurp(dir.path() / "ARGS.TXT"), "-M \"T.ZIP\" FILE_ID.DIZ \r\n");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "FILE_ID.DIZ"));

  EXPECT_EQ(termiosAfterTheEnd(s), "");
  EXPECT_TRUE(s.cursorVisible());
  EXPECT_TRUE(s.screenContains("THANK YOU FOR USING ZEPHYRA SOFTWARE'S")) << s.screenText();
}

// The real thing on Windows: the program runs PKZIP.exe through cmd.exe, and
// the archive, made here by Info-ZIP zip, is read back by unzip.
TEST(WindowsProgramUnderWine, AWholeRunWithTheWindowsArchiverAddsTheDescription) {
  TempDir dir{"okquill-wine"};
  std::filesystem::copy_file(OKQ_WINDOWS_PKZIP, dir.path() / "PKZIP.EXE");
  std::ofstream(dir.path() / "keep.txt") << "kept\n";
  const std::string zip = "cd '" + dir.path().string() + "' && zip -q t.zip keep.txt && rm keep.txt";
  ASSERT_EQ(std::system(zip.c_str()), 0);
  PtySession s;
  s.start(windowsProgramIn(dir));
  ASSERT_TRUE(waitForPrompt(s)) << s.screenText();
  s.type("t.zip");
  s.type(kKeyEnter);
  ASSERT_TRUE(awaitSpans(s, {{23, 15, kCaption, 0, 7}}).empty()) << s.screenText();
  s.type("A tool of ours");
  ASSERT_TRUE(awaitSpans(s, {{14, 19, U"A tool of ours" + std::u32string(26, U' '), 0, 3}}).empty()) << s.screenText();
  s.type(kKeyTab);
  const ExitStatus status = endAtTheClosingScreen(s);
  ASSERT_TRUE(status.ended) << s.screenText();
  EXPECT_EQ(status.code, 0);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "FILE_ID.DIZ"));
  const std::string archive = (dir.path() / "t.zip").string();
  EXPECT_EQ(std::system(("unzip -tqq '" + archive + "'").c_str()), 0);
  EXPECT_EQ(std::system(("unzip -p '" + archive + "' keep.txt | grep -qx kept").c_str()), 0);
  EXPECT_EQ(std::system(("unzip -p '" + archive + "' FILE_ID.DIZ | grep -q 'A tool of ours'").c_str()), 0);
}

}  // namespace
}  // namespace okq::e2e
