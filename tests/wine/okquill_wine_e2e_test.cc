// okquill.exe under wine in a pseudo-terminal, read back through libvterm.
// Wine's console on a terminal draws the cells that WriteConsoleOutputW wrote
// and turns the terminal's key sequences into key records with their PC scan
// codes, so these runs go through the Windows console device for real: its
// frame, its key mapping with the F1 trap, the shell run through COMSPEC, and
// what it puts back at the end.
//
// What these runs cannot show, and what would on real Windows (a console
// window driven by a UI automation tool, or by hand):
// - Ctrl+Break: no pty sends it. There, it gives "*Break*" at the prompt,
//   and while the archiver runs it ends the archiver and the run with 130,
//   the last screen saying "The command shell was ended by Ctrl+Break while
//   the archiver ran." (Ctrl+C there: "... by Ctrl+C ...").
// - A second break ending the archiver at once, within the 2 s after the
//   first: wine's console on a terminal may take two quick ^C as one. There,
//   run "break-tidying-archiver.exe okquill.exe" (the build's) in a folder
//   with T.ZIP, type a description and press Ctrl+C twice at the archiver:
//   the run ends at once with 130 and no TIDIED.TXT is left.
// - Closing the window (CTRL_CLOSE_EVENT): there is no window. There, the run
//   ends with 129 and the console is left as it was found.
// - A symbolic link or junction at FILE_ID.DIZ: wine makes none (the host
//   test skips itself); with developer mode on, mklink shows the refusal.
// - Sound: the prefix has no sound driver; there, the tones play (60 ms
//   queued in waveOut: listen for gaps in the closing tune).
// - A window larger than 80x25 with earlier text in it, and scrolling the
//   window back while the program runs: wine's console on a terminal has no
//   scrollback. There (Windows Terminal opens at 120x30), the whole window
//   is blank but the frame, scrolling back shows no copy of the frame, and
//   the prompt comes below the last screen.
// - A console of the program's own: okquill.exe double-clicked in Explorer
//   holds its window open at the end until a key; from cmd.exe it does not.
//   Under wine the console is the terminal's and is never held.
// - QuickEdit: wine's console has none. There, with QuickEdit on in the
//   console's properties, the mouse selects text again after the run.
// - Alt+176 typed on the keypad and a pasted character outside the layout:
//   no pty sends Alt's release; tests/windows/console_input_test.cc writes
//   those records into wine's console instead. There, typed by hand, ░
//   appears at the prompt.
//
// Wine draws a cell's colour as the terminal's own sixteen (SGR 30-37, 90-97),
// so a text-screen colour is expected as that palette entry: the PC numbers
// blue 1 and red 4 are swapped against the ANSI order, bright is 8 up.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "e2e/program_session.hh"
#include "e2e/pty_session.hh"
#include "temp_dir.hh"
#include "screens/settings.hh"
#include "wine/wine_prefix.hh"

namespace okq::e2e {
namespace {

using testkit::readFile;
using testkit::TempDir;

constexpr const char* kKeyShiftF1 = "\x1b[1;2P";
constexpr const char* kKeyF10 = "\x1b[21~";

// Wine's console on a terminal now and then holds the last keys typed until
// another key comes (seen after the prefix had been idle for two minutes:
// "abc" showed only once a "d" followed, in order). So where what was typed
// does not show, F10 follows it: the prompt and the editor ignore F10, so it
// only hands the held keys on. The program must still act on each key as
// typed; nothing is expected that the keys themselves would not do.
bool typeUntil(PtySession& s, std::string_view bytes, const std::function<bool(const PtySession&)>& shown,
               Duration perTry = 3s) {
  s.type(bytes);
  for (int nudges = 0; nudges < 3; ++nudges) {
    if (s.waitFor(shown, perTry)) return true;
    s.type(kKeyF10);
  }
  return s.waitFor(shown, perTry);
}

bool showsText(const PtySession& s, std::string_view text) { return s.screenContains(text); }

// Types the last keys of a run and waits for the program to end, with the
// same nudge.
ExitStatus typeUntilExit(PtySession& s, std::string_view bytes) {
  s.type(bytes);
  ExitStatus status = s.waitExit(3s);
  for (int nudges = 0; nudges < 3 && !status.ended; ++nudges) {
    s.type(kKeyF10);
    status = s.waitExit(3s);
  }
  return status;
}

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

// The program under wine with the test's own prefix, in a directory of its own.
PtyOptions windowsProgramIn(const TempDir& dir, const std::string& program = OKQ_WINDOWS_BINARY) {
  return {.argv = {"wine", program},
          .env = {"WINEDEBUG=-all", "WINEDLLOVERRIDES=mscoree,mshtml=", "DISPLAY",
                  "WINEPREFIX=" + wine::testPrefix()},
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

// The prompt in its colours; wine takes longer to start than the native program.
bool waitForPromptUnderWine(PtySession& s) {
  return awaitSpans(s, {{15, 14, kPrompt, 0, 7}}, 20s).empty();
}

TEST(WindowsProgramUnderWine, BannerAndPromptAreDrawnAsLaidOutInCp437Cells) {
  TempDir dir{"okquill-wine"};
  PtySession s;
  s.start(windowsProgramIn(dir));
  ASSERT_TRUE(waitForPromptUnderWine(s)) << s.screenText();
  // The heading blinks, yellow on blue, by the device's own redraws: in the
  // dark phase its cells take the background's colour.
  const std::vector<Span> headingShown = {{1, 32, U"ZEPHYRA SOFTWARE", 14, 1}, {1, 31, kBlock, 1, 3}};
  const std::vector<Span> headingDark = {{1, 32, U"ZEPHYRA SOFTWARE", 1, 1}, {1, 31, kBlock, 1, 3}};
  for (const auto* phase : {&headingShown, &headingDark, &headingShown, &headingDark}) {
    EXPECT_EQ(awaitSpans(s, *phase, 2s), "") << "the heading did not turn "
                                              << (phase == &headingShown ? "to its text" : "dark");
  }
  const std::vector<Span> layout = {
      {2, 1, repeated(kBlock, 2), 1, 3},
      {2, 79, repeated(kBlock, 2), 1, 3},
      {3, 7, U"ZEPHYRA SOFTWARE'S ", 15, 3},
      {3, 26, U"* OKQUILL 2.0 * ", 5, 3},
      {6, 34, U"\u250c", 8, 7},
      {6, 35, repeated(U"\u2500", 11) + U"\u2510", 15, 7},
      {7, 34, U"\u2502", 8, 7},
      {11, 1, repeated(kBlock, 9), 1, 3},
      {11, 10, kHelpText, 15, 1},
      {16, 36, std::u32string(12, U' '), 0, 3},
  };
  EXPECT_EQ(awaitSpans(s, layout), "") << s.screenText();
  // The line input shows the cursor on the field.
  EXPECT_TRUE(s.waitFor([](const PtySession& p) { return p.cursorVisible() && p.cursor() == CursorPos{16, 36}; }))
      << "cursor " << (s.cursorVisible() ? "shown" : "hidden") << " at " << s.cursor().row << "," << s.cursor().col;

  const ExitStatus status = typeUntilExit(s, kKeyEnter);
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
  ASSERT_TRUE(waitForPromptUnderWine(s)) << s.screenText();
  ASSERT_TRUE(typeUntil(s, "abc", [](const PtySession& p) { return showsText(p, "abc"); })) << s.screenText();
  ASSERT_TRUE(typeUntil(s, "\x03", [](const PtySession& p) { return showsText(p, "*Break*"); })) << s.screenText();
  ASSERT_TRUE(s.waitForText("Hit any key to return to system")) << s.screenText();
  // (A nudge that handed ^C on has already been the key the report waits for.)
  const ExitStatus status = typeUntilExit(s, "x");
  ASSERT_TRUE(status.ended) << s.screenText();
  EXPECT_EQ(status.code, 130);
  EXPECT_EQ(termiosAfterTheEnd(s), "");
  EXPECT_TRUE(dir.names().empty());
}

TEST(WindowsProgramUnderWine, ASmallWindowShowsTheNoticeInsteadOfTheFrame) {
  TempDir dir{"okquill-wine"};
  PtySession s;
  PtyOptions options = windowsProgramIn(dir);
  options.rows = 20;
  options.cols = 60;
  s.start(options);
  EXPECT_TRUE(s.waitForText("Please make this window at least 80 x 24", 20s)) << s.screenText();
  EXPECT_TRUE(s.waitForText("(it is now 60 x 20)")) << s.screenText();
  EXPECT_FALSE(s.screenContains("ZEPHYRA")) << s.screenText();
}

// cmd.exe expands % inside double quotes too, a colon after the name makes
// it a stream of TOOLS.ZIP on NTFS, and NUL (which becomes NUL.ZIP) is the
// null device in every directory: such a name is refused as soon as it is
// typed, before the editor, and an earlier FILE_ID.DIZ is kept.
TEST(WindowsProgramUnderWine, ANameCmdOrWindowsCannotTakeIsRefusedAtThePromptWithBadFileName) {
  for (const std::string name : {"100%.zip", "tools.zip:ads", "nul"}) {
    SCOPED_TRACE(name);
    TempDir dir{"okquill-wine"};
    std::ofstream(dir.path() / "FILE_ID.DIZ", std::ios::binary) << "IMPORTANT USER DATA\r\n";
    PtySession s;
    s.start(windowsProgramIn(dir));
    ASSERT_TRUE(waitForPromptUnderWine(s)) << s.screenText();
    ASSERT_TRUE(typeUntil(s, name + kKeyEnter,
                          [](const PtySession& p) { return showsText(p, "Hit any key to return to system"); }))
        << s.screenText();
    EXPECT_EQ(mismatches(s, {{18, 1, U"Bad file name", 0, 3}, {15, 14, kPrompt, 0, 7}}), "") << s.screenText();
    EXPECT_FALSE(showsText(s, "Enter Description")) << s.screenText();
    const ExitStatus status = typeUntilExit(s, "x");
    ASSERT_TRUE(status.ended) << s.screenText();
    EXPECT_EQ(status.code, 1);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"FILE_ID.DIZ"});
    EXPECT_EQ(readFile(dir.path() / "FILE_ID.DIZ"), "IMPORTANT USER DATA\r\n");
  }
}

// A stand-in archiver: a batch file in the current directory, which wine's
// cmd.exe searches first whatever NoDefaultCurrentDirectoryInExePath says
// (Windows' own would not find it there), keeps its arguments and the
// description it was given, and moves the file away as PKZIP -M does.
void writeArchiverBatch(const TempDir& dir) {
  std::ofstream(dir.path() / "PKZIP.BAT", std::ios::binary)
      << "@echo off\r\necho %*> ARGS.TXT\r\ncopy FILE_ID.DIZ SEEN.DIZ > nul\r\ndel FILE_ID.DIZ\r\n";
}

TEST(WindowsProgramUnderWine, F1InEveryShiftStateRedoesTheLineAndTheWholeRunReachesTheArchiver) {
  TempDir dir{"okquill-wine"};
  writeArchiverBatch(dir);
  PtySession s;
  s.start(windowsProgramIn(dir));
  ASSERT_TRUE(waitForPromptUnderWine(s)) << s.screenText();
  ASSERT_TRUE(typeUntil(s, std::string("t.zip") + kKeyEnter,
                        [](const PtySession& p) { return mismatches(p, {{23, 15, kCaption, 0, 7}}).empty(); }))
      << s.screenText();
  EXPECT_TRUE(s.waitForText("T.ZIP")) << s.screenText();

  // What F1 and Shift+F1 take away is never part of the description. Each
  // key waits for the one before it to show: wine's console hands over the
  // first keys after a pause late and all at once.
  const auto field = [](std::u32string text) {
    return [text](const PtySession& p) {
      return mismatches(p, {{14, 19, text + std::u32string(40 - text.size(), U' '), 0, 3}}).empty();
    };
  };
  ASSERT_TRUE(typeUntil(s, "not this", field(U"not this"))) << s.screenText();
  EXPECT_FALSE(s.cursorVisible()) << "the editor shows no cursor";
  ASSERT_TRUE(typeUntil(s, kKeyF1, field(U""))) << s.screenText();
  ASSERT_TRUE(typeUntil(s, "nor this", field(U"nor this"))) << s.screenText();
  ASSERT_TRUE(typeUntil(s, kKeyShiftF1, field(U""))) << s.screenText();
  ASSERT_TRUE(typeUntil(s, "first line", field(U"first line"))) << s.screenText();
  const auto thankYou = [](const PtySession& p) { return showsText(p, "THANK YOU FOR USING ZEPHYRA SOFTWARE'S"); };
  ASSERT_TRUE(typeUntil(s, std::string(kKeyEnter) + "second" + kKeyTab, thankYou, 6s)) << s.screenText();
  // The closing screen's message is typed out and then waits 4 s or for a key.
  ASSERT_TRUE(s.waitForText(closingPhoneNumber, 20s)) << s.screenText();
  ExitStatus status;
  for (int i = 0; i < 30 && !status.ended; ++i) {
    s.type("x");
    status = s.waitExit(200ms);
  }
  ASSERT_TRUE(status.ended) << s.screenText();
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(readFile(dir.path() / "SEEN.DIZ"), "first line\r\nsecond\r\n");
  // cmd.exe's %* keeps the blank before "> nul": the line came through as it
  // was made, the name as typed, since it holds nothing cmd.exe acts on.
  EXPECT_EQ(readFile(dir.path() / "ARGS.TXT"), "-M T.ZIP FILE_ID.DIZ \r\n");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "FILE_ID.DIZ"));

  EXPECT_EQ(termiosAfterTheEnd(s), "");
  EXPECT_TRUE(s.cursorVisible());
  EXPECT_TRUE(s.screenContains("THANK YOU FOR USING ZEPHYRA SOFTWARE'S")) << s.screenText();
}

// Up to the editor of a run on T.ZIP.
void reachEditor(PtySession& s) {
  ASSERT_TRUE(waitForPromptUnderWine(s)) << s.screenText();
  ASSERT_TRUE(typeUntil(s, std::string("t.zip") + kKeyEnter,
                        [](const PtySession& p) { return mismatches(p, {{23, 15, kCaption, 0, 7}}).empty(); }))
      << s.screenText();
}

TEST(WindowsProgramUnderWine, AnF1InOneWriteWithOtherKeysRedoesTheLineItWasTypedOn) {
  TempDir dir{"okquill-wine"};
  writeArchiverBatch(dir);
  PtySession s;
  s.start(windowsProgramIn(dir));
  reachEditor(s);
  if (HasFatalFailure()) return;
  const auto closing = [](const PtySession& p) { return showsText(p, closingPhoneNumber); };
  ASSERT_TRUE(typeUntil(s, std::string("KEEP") + kKeyEnter + "DROP" + kKeyF1 + "NEW" + kKeyTab, closing, 10s))
      << s.screenText();
  const ExitStatus status = s.waitExit(10s);
  ASSERT_TRUE(status.ended) << s.screenText();
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(readFile(dir.path() / "SEEN.DIZ"), "KEEP\r\nNEW\r\n");
}

// A run on T.ZIP with the description HI, up to the stand-in archiver's
// STARTED.TXT.
void reachArchiver(PtySession& s, const TempDir& dir) {
  s.start(windowsProgramIn(dir));
  reachEditor(s);
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(typeUntil(s, std::string("HI") + kKeyTab,
                        [&dir](const PtySession&) { return std::filesystem::exists(dir.path() / "STARTED.TXT"); }))
      << s.screenText();
}

// An archiver that says why it fails on its standard error, waits for the
// test, asks for a line on its standard input, keeps what it got, and ends
// with status 1.
void writeGatedFailingArchiverBatch(const TempDir& dir) {
  std::ofstream(dir.path() / "PKZIP.BAT", std::ios::binary)
      << "@echo off\r\necho started> STARTED.TXT\r\necho PKZIP: the disk is on fire>&2\r\n"
         ":wait\r\nif exist GO.TXT goto done\r\nping -n 2 127.0.0.1 > nul\r\ngoto wait\r\n:done\r\n"
         "set ANSWER=\r\nset /p ANSWER=\r\necho [%ANSWER%]> ANSWER.TXT\r\nexit /b 1\r\n";
}

TEST(WindowsProgramUnderWine, KeysTypedWhileTheArchiverRunsReachNeitherTheScreenNorItAndItsStandardErrorIsTold) {
  TempDir dir{"okquill-wine"};
  writeGatedFailingArchiverBatch(dir);
  PtySession s;
  reachArchiver(s, dir);
  if (HasFatalFailure()) return;
  // Below the progress line, where the shell's cursor was, while it still runs.
  ASSERT_TRUE(s.waitForText("PKZIP: the disk is on fire")) << s.screenText();
  // A line the archiver would take if it read the console; F10 hands on a
  // key that wine's console may hold back. The program takes them (before
  // the closing screen, whose wait only later keys end).
  s.type(std::string("zq") + kKeyEnter + kKeyF10);
  s.waitFor([](const PtySession& p) { return p.screenContains("zq"); }, 1s);
  EXPECT_FALSE(s.screenContains("zq")) << "echoed while the archiver runs\n" << s.screenText();
  std::ofstream(dir.path() / "GO.TXT") << "go\r\n";
  ASSERT_TRUE(s.waitForText(closingPhoneNumber, 20s)) << s.screenText();
  const ExitStatus status = s.waitExit(10s);
  ASSERT_TRUE(status.ended) << s.screenText();
  EXPECT_EQ(status.code, 1);
  EXPECT_FALSE(s.screenContains("zq")) << s.screenText();
  // The report is drawn on the closing screen's rows 20 to 22.
  EXPECT_EQ(s.rowText(20).substr(0, 72), "FILE_ID.DIZ was not added to T.ZIP; it is left in the current directory.")
      << s.screenText();
  EXPECT_EQ(s.rowText(21).substr(0, 20), "The archiver failed;") << s.screenText();
  EXPECT_EQ(s.rowText(22).substr(0, 26), "PKZIP: the disk is on fire") << s.screenText();
  EXPECT_TRUE(s.screenContains("THANK YOU FOR USING")) << s.screenText();
  EXPECT_EQ(readFile(dir.path() / "FILE_ID.DIZ"), "HI\r\n");
  EXPECT_EQ(readFile(dir.path() / "ANSWER.TXT"), "[]\r\n");
}

// The processes working in a directory: under wine each Windows process is a
// Linux process of its own, in the directory that is its current one, so
// these are what a run there started and what they started in turn.
std::string processesIn(const std::filesystem::path& dir) {
  std::string found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::error_code error;
    const std::filesystem::path cwd = std::filesystem::read_symlink(entry.path() / "cwd", error);
    if (error || cwd != dir) continue;
    std::string commandLine = readFile(entry.path() / "cmdline");
    std::replace(commandLine.begin(), commandLine.end(), '\0', ' ');
    found += entry.path().filename().string() + ": " + commandLine + "\n";
  }
  return found;
}

// The archiver has 2 s after the break, in which it may end or go on (wine's
// cmd.exe goes on with the batch when the break ended the command it ran), and
// is then ended with all it started: the batch's next command would take 29 s,
// so the run ends long before the archiver could end by itself, and once the
// run has ended nothing of the archiver is left running.
TEST(WindowsProgramUnderWine, CtrlCWhileTheArchiverRunsEndsItAndTheRunWith130) {
  TempDir dir{"okquill-wine"};
  std::ofstream(dir.path() / "PKZIP.BAT", std::ios::binary)
      << "@echo off\r\necho started> STARTED.TXT\r\nping -n 30 127.0.0.1 > nul\r\nping -n 30 127.0.0.1 > nul\r\n";
  PtySession s;
  reachArchiver(s, dir);
  if (HasFatalFailure()) return;
  s.type("\x03");
  const ExitStatus status = s.waitExit(10s);
  ASSERT_TRUE(status.ended) << s.screenText();
  EXPECT_EQ(status.code, 130);
  std::string left;
  s.waitFor([&](const PtySession&) { return (left = processesIn(dir.path())).empty(); }, 5s);
  EXPECT_EQ(left, "") << "the archiver ran on after the run had ended";
  EXPECT_FALSE(s.screenContains("THANK YOU")) << s.screenText();
  // Wine's cmd.exe ends with status 0 when a break ended its batch: the
  // break is named as what ended the command shell, not a success. The file
  // line comes first, on row 20, the cause below it.
  EXPECT_TRUE(s.rowText(20).starts_with("FILE_ID.DIZ was not added to T.ZIP; it is left in the current directory."))
      << s.screenText();
  EXPECT_TRUE(s.rowText(21).starts_with("The command shell was ended by Ctrl+C while the archiver ran. "))
      << s.screenText();
  EXPECT_FALSE(s.screenContains("reported success")) << s.screenText();
  EXPECT_EQ(readFile(dir.path() / "FILE_ID.DIZ"), "HI\r\n");
  EXPECT_EQ(termiosAfterTheEnd(s), "");
}

// The 2 s run from the break, however long the archiver has run before it:
// a break 3 s into the run still leaves it the time to tidy up, and it is
// ended once they are over. Wine's cmd.exe ends at once at a break, and its
// job with it; so the archiver that handles the break is the shell itself,
// named by COMSPEC (wine takes COMSPEC from its registry, so the archiver
// sets it and starts the program).
TEST(WindowsProgramUnderWine, TheArchiversTwoSecondsAfterABreakRunFromTheBreakNotFromItsStart) {
  TempDir dir{"okquill-wine"};
  PtyOptions options = windowsProgramIn(dir, OKQ_WINDOWS_BREAK_TIDYING);
  options.argv.push_back(OKQ_WINDOWS_BINARY);
  PtySession s;
  s.start(options);
  reachEditor(s);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(typeUntil(s, std::string("HI") + kKeyTab,
                        [&dir](const PtySession&) { return std::filesystem::exists(dir.path() / "STARTED.TXT"); }))
      << s.screenText();
  std::this_thread::sleep_for(3s);
  const auto breakAt = std::chrono::steady_clock::now();
  s.type("\x03");
  const ExitStatus status = s.waitExit(10s);
  const auto after = std::chrono::steady_clock::now() - breakAt;
  ASSERT_TRUE(status.ended) << s.screenText();
  EXPECT_EQ(status.code, 130);
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "TIDIED.TXT")) << "ended before it could tidy up\n"
                                                                  << s.screenText();
  EXPECT_GE(after, 1500ms);
  EXPECT_LT(after, 5s);
  std::string left;
  s.waitFor([&](const PtySession&) { return (left = processesIn(dir.path())).empty(); }, 5s);
  EXPECT_EQ(left, "") << "the archiver ran on after the run had ended";
}

// The real thing on Windows: the program runs PKZIP.exe through cmd.exe, and
// the archive, made here by Info-ZIP zip, is read back by unzip. The two
// programs are unpacked into a folder of their own that is not on PATH:
// okquill.exe puts its own folder first on the child's PATH.
TEST(WindowsProgramUnderWine, AWholeRunWithTheWindowsArchiverAddsTheDescription) {
  TempDir dir{"okquill-wine"};
  const std::filesystem::path unpacked = dir.path() / "OKQUILL";
  std::filesystem::create_directory(unpacked);
  std::filesystem::copy_file(OKQ_WINDOWS_BINARY, unpacked / "okquill.exe");
  std::filesystem::copy_file(OKQ_WINDOWS_PKZIP, unpacked / "PKZIP.exe");
  std::ofstream(dir.path() / "keep.txt") << "kept\n";
  const std::string zip = "cd '" + dir.path().string() + "' && zip -q t.zip keep.txt && rm keep.txt";
  ASSERT_EQ(std::system(zip.c_str()), 0);
  PtySession s;
  s.start(windowsProgramIn(dir, (unpacked / "okquill.exe").string()));
  reachEditor(s);
  if (HasFatalFailure()) return;
  const auto closing = [](const PtySession& p) { return showsText(p, closingPhoneNumber); };
  ASSERT_TRUE(typeUntil(s, std::string("A tool of ours") + kKeyTab, closing, 10s)) << s.screenText();
  ExitStatus status;
  for (int i = 0; i < 30 && !status.ended; ++i) {
    s.type("x");
    status = s.waitExit(200ms);
  }
  ASSERT_TRUE(status.ended) << s.screenText();
  EXPECT_EQ(status.code, 0) << s.screenText();
  // At exactly 80x25 the shell's prompt comes on the last row, blank by
  // then, and in the console's own colours, not the help bar's grey.
  int grey = 0;
  for (int column = 1; column <= 80; ++column) grey += s.cell(25, column).bg.index == ansiColour(7) ? 1 : 0;
  EXPECT_EQ(grey, 0) << "cells of row 25 left on light grey\n" << s.screenText();
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "FILE_ID.DIZ"));
  const std::string archive = (dir.path() / "t.zip").string();
  EXPECT_EQ(std::system(("unzip -tqq '" + archive + "'").c_str()), 0);
  EXPECT_EQ(std::system(("unzip -p '" + archive + "' keep.txt | grep -qx kept").c_str()), 0);
  EXPECT_EQ(std::system(("unzip -p '" + archive + "' FILE_ID.DIZ | grep -qx 'A tool of ours.'").c_str()), 0);
}

}  // namespace
}  // namespace okq::e2e
