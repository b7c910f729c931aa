// The report after a run whose archiver failed or was cut short by a signal:
// where FILE_ID.DIZ is, why, and the archiver's own last lines, on rows 20 to
// 24 of the last screen. Real shells and the project's archiver run here.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "flow/entry.hh"
#include "flow/sequence.hh"
#include "headless_fixture.hh"
#include "screens/output/archiver_report.hh"
#include "screens/output/archiver_run.hh"
#include "screens/settings.hh"

namespace okq {
namespace {

namespace fs = std::filesystem;

constexpr int64_t kMs = 1000;

class ArchiverReportTest : public testkit::HeadlessTest {
 protected:
  void runWith(const std::string& archiveName) {
    std::ofstream(dir / "FILE_ID.DIZ") << "A LINE\r\n";
    console.setTextWindow(12, 24);
    runState().archiveName = archiveName;
    runArchiver();
  }

  testkit::ArchiverScratchDirectory scratch{
      "okq_report_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())};
  const fs::path& dir = scratch.path();
};

// Each expected row is matched whole, or by its start where it ends in '*'.
::testing::AssertionResult rowsMatch(const std::vector<std::string>& rows, const std::vector<std::string>& expected) {
  std::string all;
  for (const std::string& row : rows) all += "\n  [" + row + "]";
  if (rows.size() != expected.size()) return ::testing::AssertionFailure() << rows.size() << " rows:" << all;
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::string& want = expected[i];
    const bool prefix = !want.empty() && want.back() == '*';
    const std::string start = prefix ? want.substr(0, want.size() - 1) : want;
    if (prefix ? rows[i].compare(0, start.size(), start) != 0 : rows[i] != want) {
      return ::testing::AssertionFailure() << "row " << i + 1 << " is not [" << want << "]:" << all;
    }
  }
  return ::testing::AssertionSuccess();
}

TEST_F(ArchiverReportTest, EachFailureIsToldByWhereTheFileIsThenItsCauseThenTheArchiversLastLines) {
  struct Case {
    const char* what;
    std::string archiver;  // the stand-in's script; empty: the project's own PKZIP; "none": no PKZIP
    std::string archiveName;
    std::vector<std::string> rows;  // on the five rows 20 to 24
  };
  const std::string left = "FILE_ID.DIZ was not added to A.ZIP; it is left in the current directory.";
  const std::string failed = "The archiver failed; the command shell ended with exit status ";
  const Case cases[] = {
      {"a drive letter: its line wrapped at blanks", "", "C:\\TOOLS.ZIP",
       {"FILE_ID.DIZ was not added to C:\\TOOLS.ZIP; it is left in the current directory.", failed + "*",
        "PKZIP: C:\\TOOLS.ZIP has a drive letter, but archive names here are Linux paths",
        "and C: names nothing; give it without the drive, as TOOLS.ZIP (in the current", "directory)"}},
      {"a missing directory", "", "NODIR/TOOLS.ZIP",
       {"FILE_ID.DIZ was not added to NODIR/TOOLS.ZIP; it is left in the current", "directory.", failed + "*",
        "PKZIP: *"}},
      {"no PKZIP on PATH", "none", "A.ZIP", {left, "PKZIP was not found: no program of that name is on PATH."}},
      {"killed by a signal", "kill -KILL $$\n", "A.ZIP", {left, "The archiver was ended by signal 9 (Killed)."}},
      {"killed by a signal after a message", "echo 'PKZIP: writing' >&2\nkill -KILL $$\n", "A.ZIP",
       {left, "The archiver was ended by signal 9 (Killed).", "PKZIP: writing"}},
      {"a megabyte on its standard error, kept as its first 200 bytes and \"...\", in the rows that remain",
       "head -c 1048576 /dev/zero | tr '\\0' x >&2\necho >&2\nexit 1\n", "A.ZIP",
       {left, failed + "1.", std::string(80, 'x'), std::string(80, 'x'), std::string(40, 'x') + "..."}},
      {"success, with the file left", "exit 0\n", "A.ZIP",
       {"FILE_ID.DIZ was not moved into A.ZIP; it is still in the current directory.",
        "The archiver reported success (exit status 0) without moving it."}},
      {"its last lines, as many as rows remain", "printf '1\\n2\\n3\\n4\\nno room\\n' >&2\nexit 1\n", "A.ZIP",
       {left, failed + "1.", "3", "4", "no room"}},
      {"silent, with a status", "exit 2\n", "A.ZIP",
       {left, "The archiver said nothing; the command shell ended with exit status 2."}},
      {"stored but not removed (exit 3): the file line wraps at a blank", "echo 'PKZIP: cannot remove FILE_ID.DIZ' >&2\nexit 3\n",
       "A.ZIP",
       {"FILE_ID.DIZ was added to A.ZIP but could not be removed; it is still in the", "current directory.",
        failed + "3.", "PKZIP: cannot remove FILE_ID.DIZ"}},
      {"failed after taking the file", "rm FILE_ID.DIZ\nexit 1\n", "A.ZIP",
       {"FILE_ID.DIZ is no longer in the current directory; whether it reached A.ZIP is", "not known.",
        "The archiver said nothing; the command shell ended with exit status 1."}},
      {"its words in CP437: a character without a form there as '?', a byte that is not UTF-8 too",
       "printf 'caf\\303\\251 \\342\\202\\254 \\377 \\302\\275\\n' >&2\nexit 1\n", "A.ZIP",
       {left, failed + "1.", "caf\x82 ? ? \xAB"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    resetRunState();
    fs::remove(dir / "bin" / "PKZIP");
    if (c.archiver.empty()) {
      fs::copy_file(fs::path(OKQ_BUILD_DIR) / "PKZIP", dir / "bin" / "PKZIP");
    } else if (c.archiver != "none") {
      scratch.writeArchiver(c.archiver);
    }
    // The stand-in comes first, before the system's tools its scripts use; with no
    // stand-in, PATH holds only its folder, so that a PKZIP installed on the
    // machine is not found either.
    const std::string previousPath = std::getenv("PATH");
    const std::string tools = c.archiver == "none" ? "" : ":/usr/bin:/bin";
    ::setenv("PATH", ((dir / "bin").string() + tools).c_str(), 1);
    runWith(c.archiveName);
    ::setenv("PATH", previousPath.c_str(), 1);
    ASSERT_TRUE(archiverReportDue());
    EXPECT_TRUE(rowsMatch(reportRows(archiverReport(), 5), c.rows));
  }
}

// The order of need when rows are few: the file line first, with the name
// shortened in its middle where the whole line would leave no row for the
// archiver's last line; the cause next; the archiver's lines, each whole, in
// what remains, the most recent last and alone cut with "..." where it does
// not fit.
TEST(ArchiverReportRows, TheFileLineTheCauseAndTheArchiversLinesAreFittedIntoTheRows) {
  const std::string cause = "The archiver failed; the command shell ended with exit status 1.";
  const std::string left = "; it is left in the current directory.";
  const std::string lastLine(81, 'y');  // two rows
  ArchiverReport report{"FILE_ID.DIZ was not added to ", std::string(255, 'N'), left, {cause},
                        {"first", "second", "third", lastLine}};
  // A name of one word longer than a row, without a directory: it starts
  // where it stands and breaks at the rows' ends, and keeps both its ends
  // around "...", 85 characters each, in the three rows that the cause and
  // the archiver's last line leave.
  const std::string n(255, 'N');
  EXPECT_EQ(reportRows(report, 5),
            (std::vector<std::string>{"FILE_ID.DIZ was not added to " + n.substr(0, 51), n.substr(0, 34) + "..." + n.substr(0, 43),
                                      n.substr(0, 42) + left, cause, std::string(77, 'y') + "..."}));
  EXPECT_EQ(reportRows(report, 4),
            (std::vector<std::string>{"FILE_ID.DIZ was not added to " + n.substr(0, 45) + "..." + n.substr(0, 3),
                                      n.substr(0, 42) + left, cause, std::string(77, 'y') + "..."}));

  report.archiveName = "A.ZIP";
  const std::string fileLine = "FILE_ID.DIZ was not added to A.ZIP" + left;
  EXPECT_EQ(reportRows(report, 5),
            (std::vector<std::string>{fileLine, cause, "third", std::string(80, 'y'), "y"}));
  EXPECT_EQ(reportRows(report, 4), (std::vector<std::string>{fileLine, cause, std::string(80, 'y'), "y"}));
  report.archiverLines = {"first", std::string(80, 'z')};  // exactly a row: one row, not cut
  EXPECT_EQ(reportRows(report, 4), (std::vector<std::string>{fileLine, cause, "first", std::string(80, 'z')}));
  // Blanks where a row breaks are dropped; a line of blanks alone breaks at the row's end.
  report.archiverLines = {std::string(70, 'a') + "      " + std::string(20, 'b'), std::string(100, ' ')};
  EXPECT_EQ(reportRows(report, 5),
            (std::vector<std::string>{fileLine, cause, std::string(70, 'a'), std::string(20, 'b'), std::string(80, ' ')}));
}

TEST_F(ArchiverReportTest, ASuccessfulRunHasNoReport) {
  scratch.writeArchiver("echo 'a progress note' >&2\nrm FILE_ID.DIZ\n");
  runWith("A.ZIP");
  EXPECT_FALSE(archiverReportDue());
  EXPECT_EQ(runState().archiverResult.stderrTail, std::vector<std::string>{"a progress note"});
}

// A signal for the run that came while the archiver ran: the run ends with
// 128 + n as soon as the archiver has ended, without the closing screen.
TEST_F(ArchiverReportTest, ASignalDuringTheArchiverEndsTheRunAfterItWithoutTheClosingScreen) {
  struct Case {
    const char* what;
    int signal;
    bool archiverMovesTheFile;
    ChildResult result;
    std::vector<std::string> rows;  // from row 20 down
  };
  const Case cases[] = {
      {"Ctrl+C after the archiver had stored the file", SIGINT, true, {ChildResult::Outcome::Exited, 0, {}, SIGINT},
       {"FILE_ID.DIZ was added to A.ZIP.", "The run was interrupted by Ctrl+C while the archiver ran."}},
      // The POSIX host's end for an archiver that catches Ctrl+C and exits 0:
      // the command shell (sh -c) that ran it ends by the SIGINT it was sent.
      {"Ctrl+C, which ended the command shell", SIGINT, false, {ChildResult::Outcome::Signalled, SIGINT, {}, SIGINT},
       {"FILE_ID.DIZ was not added to A.ZIP; it is left in the current directory.",
        "The command shell was ended by Ctrl+C while the archiver ran."}},
      {"Ctrl+C, which ended the archiver (the shell's 128 + 2)", SIGINT, false,
       {ChildResult::Outcome::Exited, 128 + SIGINT, {}, SIGINT},
       {"FILE_ID.DIZ was not added to A.ZIP; it is left in the current directory.", "The archiver was ended by Ctrl+C."}},
      {"SIGTERM, the command shell ended by it", SIGTERM, false,
       {ChildResult::Outcome::Signalled, SIGTERM, {"PKZIP: interrupted"}, SIGTERM},
       {"FILE_ID.DIZ was not added to A.ZIP; it is left in the current directory.",
        "The command shell was ended by signal 15 (Terminated) while the archiver ran.", "PKZIP: interrupted"}},
      {"SIGTERM, the command shell ended by another signal", SIGTERM, false,
       {ChildResult::Outcome::Signalled, SIGKILL, {}, SIGTERM},
       {"FILE_ID.DIZ was not added to A.ZIP; it is left in the current directory.",
        "The run was interrupted by signal 15 (Terminated) while the archiver ran.",
        "The command shell was ended by signal 9 (Killed) while the archiver ran."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    resetRunState();
    HeadlessDevice run;
    run.host().childRunner = [&c](const std::vector<std::string>&) {
      if (c.archiverMovesTheFile) fs::remove("FILE_ID.DIZ");
      return c.result;
    };
    Console runConsole(run.host(), run);
    ConsoleInstall installed(runConsole);
    run.typeAt(2000 * kMs, "a.zip\r", 10 * kMs);
    run.typeAt(3000 * kMs, "X\t", 10 * kMs);
    const RunOutcome outcome = runProgram();
    EXPECT_EQ(outcome.status, 128 + c.signal);
    // The last screen is the progress line's, with the report on rows 20 on:
    // no part of the closing screen was drawn.
    const TextScreen& screen = runConsole.screen();
    for (int row = 20; row <= 25; ++row) {
      const size_t at = static_cast<size_t>(row - 20);
      const std::string want = at < c.rows.size() ? c.rows[at] : "";
      EXPECT_EQ(testkit::rowText(screen, row), want + std::string(80 - want.size(), ' ')) << "row " << row;
    }
    std::string row15, row16;
    for (int column = 1; column <= kColumns; ++column) {
      row15 += static_cast<char>(screen.cell(15, column).code);
      row16 += static_cast<char>(screen.cell(16, column).code);
    }
    EXPECT_NE(row15.find("Adding FILE_ID.DIZ to A.ZIP"), std::string::npos) << row15;
    EXPECT_EQ(row16, std::string(80, ' '));
    EXPECT_TRUE(screen.cell(11, 10).code == 'P') << "the help bar was blanked";
  }
}

// The report on the closing screen of a whole run, on a display of 25 rows,
// of 24 (whose last row must stay blank: the cursor goes there at the end, and
// text there would scroll the screen) and of 30 (which shows rows 1 to 25).
TEST_F(ArchiverReportTest, OnTheClosingScreenTheReportTakesRowsTwentyOnAndLeavesTheScreenAboveAsItIs) {
  const std::string left = "FILE_ID.DIZ was not added to A.ZIP; it is left in the current directory.";
  const std::string failed = "The archiver failed; the command shell ended with exit status 1.";
  std::string sixLong;
  std::vector<std::string> cut;
  for (int k = 1; k <= 6; ++k) {
    const std::string line = "PKZIP: line " + std::to_string(k) + " " + std::string(100, 'L');
    sixLong += "echo '" + line + "' >&2\n";
    cut.push_back(line.substr(0, 77) + "...");
  }
  const std::string sixth = "PKZIP: line 6 " + std::string(100, 'L');
  struct Case {
    const char* what;
    std::string archiver;  // "none": no PKZIP on PATH
    std::vector<std::string> head;  // the file line and the cause
    std::vector<std::string> own;   // the archiver's last lines as shown where rows allow, oldest first
  };
  const Case cases[] = {
      {"no archiver", "none", {left, "PKZIP was not found: no program of that name is on PATH."}, {}},
      {"one short line", "echo 'PKZIP: no room' >&2\nexit 1\n", {left, failed}, {"PKZIP: no room"}},
      // Each takes two rows: the last whole, the one before cut to the row left.
      {"six long lines", sixLong + "exit 1\n", {left, failed}, {cut[4], sixth.substr(0, 80), sixth.substr(80)}},
  };
  for (const int shownRows : {25, 24, 30}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " on " + std::to_string(shownRows) + " rows");
      resetRunState();
      HeadlessDevice run;
      run.shownRows = std::min(shownRows, kRows);  // a taller display shows the 25 rows and more below
      fs::remove(dir / "bin" / "PKZIP");
      if (c.archiver != "none") scratch.writeArchiver(c.archiver);
      const std::string previousPath = std::getenv("PATH");
      ::setenv("PATH", (dir / "bin").string().c_str(), 1);
      run.typeAt(2000 * kMs, "a.zip\r", 10 * kMs);
      run.typeAt(3000 * kMs, "X\t", 10 * kMs);
      testkit::RecordingSink tones;
      const RunOutcome outcome = runOn(run.host(), run, tones);
      ::setenv("PATH", previousPath.c_str(), 1);
      EXPECT_EQ(outcome.status, kExitFailure);
      // What the device was given last, the screen that stays.
      ASSERT_FALSE(run.frames().empty());
      const TextScreen& screen = run.frames().back().screen;
      // Rows 1 to 18: the banner as it stood at the prompt, the blanked help bar, the closing screen.
      const TextScreen* atPrompt = nullptr;
      for (const auto& frame : run.frames()) {
        if (testkit::rowText(frame.screen, 15, 14, 42) == "Path & Name of FILE to Modify") {
          atPrompt = &frame.screen;
          break;
        }
      }
      ASSERT_NE(atPrompt, nullptr);
      for (int row = 1; row <= 10; ++row) EXPECT_EQ(testkit::rowText(screen, row), testkit::rowText(*atPrompt, row));
      EXPECT_TRUE(testkit::rowIs(screen, 11, {{1, 80, " ", testkit::kAnyForeground, 1}}));
      for (int row : {12, 13, 14, 15, 17, 19}) {
        EXPECT_TRUE(testkit::rowIs(screen, row, {{1, 80, " ", testkit::kAnyForeground, 7}})) << "row " << row;
      }
      EXPECT_EQ(testkit::rowText(screen, 16, 13, 50), "THANK YOU FOR USING ZEPHYRA SOFTWARE'S");
      EXPECT_EQ(testkit::rowText(screen, 18, 10, 68),
                "DON'T FORGET TO CALL THE ZEPHYRA PROJECT BBS * " + std::string(closingPhoneNumber));
      // The report, in red on light grey; rows past it blank, row 25 always, row 24 on a display of 24.
      const size_t room = shownRows == 24 ? 4 : 5;
      std::vector<std::string> rows = c.head;
      const size_t ownShown = std::min(room - rows.size(), c.own.size());
      rows.insert(rows.end(), c.own.end() - static_cast<std::ptrdiff_t>(ownShown), c.own.end());
      for (int row = 20; row <= 25; ++row) {
        const size_t at = static_cast<size_t>(row - 20);
        const std::string want = at < rows.size() ? rows[at] : "";
        std::vector<testkit::Span> spans;
        if (!want.empty()) spans.push_back({1, static_cast<int>(want.size()), want, 4, 7});
        if (want.size() < 80) spans.push_back({static_cast<int>(want.size()) + 1, 80, " ", testkit::kAnyForeground, 7});
        EXPECT_TRUE(testkit::rowIs(screen, row, spans)) << "row " << row;
      }
    }
  }
}

// A name of the given length ending in a file's own name, in directories
// with blanks in their names or without.
std::string pathOfLength(size_t length, bool blanks, const std::string& own) {
  if (length < own.size() + 2) return std::string(length, 'A');
  std::string directories;
  while (directories.size() < length - own.size()) directories += blanks ? "MY DIR/" : "DIRS/";
  directories.resize(length - own.size() - 1);
  if (directories.back() == '/' || directories.back() == ' ') directories.back() = 'D';
  return directories + "/" + own;
}

std::string withoutBlanks(std::string text) {
  std::erase(text, ' ');
  return text;
}

// The text of rows 20 to 25 of a screen, each without its trailing blanks.
std::vector<std::string> reportRowsShown(const TextScreen& screen) {
  std::vector<std::string> rows;
  for (int row = 20; row <= 25; ++row) {
    std::string text = testkit::rowText(screen, row);
    text.erase(text.find_last_not_of(' ') + 1);
    rows.push_back(text);
  }
  return rows;
}

// Every name length the prompt takes, on both heights of display, for each
// cause: the report is fitted into rows 20 to 24 (to 23 on 24 rows) and drawn
// without a fatal report or a scroll; the file line comes first, with the name
// whole or shortened in its middle so that the file's own name stays, then the
// cause, then the start of the archiver's last line.
TEST_F(ArchiverReportTest, WhateverTheNamesLengthTheReportFitsItsRowsAndShowsTheFilesOwnNameAndTheCause) {
  const std::string notAdded = "FILE_ID.DIZ was not added to ";
  const std::string left = "; it is left in the current directory.";
  struct Cause {
    const char* what;
    ChildResult result;
    bool archiverTakesTheFile;
    std::string before, after;  // the file line's words around the name
    std::string cause;
    int status;
  };
  const std::string own = "PKZIP: the archive could not be opened, so nothing was added to it and nothing was removed";
  const Cause causes[] = {
      {"no PKZIP", {ChildResult::Outcome::Exited, 127, {"sh: 1: PKZIP: not found"}}, false, notAdded, left,
       "PKZIP was not found: no program of that name is on PATH.", kExitFailure},
      {"a failure with its words", {ChildResult::Outcome::Exited, 1, {own}}, false, notAdded, left,
       "The archiver failed; the command shell ended with exit status 1.", kExitFailure},
      {"a silent failure", {ChildResult::Outcome::Exited, 2, {}}, false, notAdded, left,
       "The archiver said nothing; the command shell ended with exit status 2.", kExitFailure},
      {"the archiver killed", {ChildResult::Outcome::Exited, 128 + SIGKILL, {own}}, false, notAdded, left,
       "The archiver was ended by signal 9 (Killed).", kExitFailure},
      {"stored but not removed", {ChildResult::Outcome::Exited, 3, {own}}, false, "FILE_ID.DIZ was added to ",
       " but could not be removed; it is still in the current directory.",
       "The archiver failed; the command shell ended with exit status 3.", kExitFailure},
      {"taken, then a failure", {ChildResult::Outcome::Exited, 1, {}}, true,
       "FILE_ID.DIZ is no longer in the current directory; whether it reached ", " is not known.",
       "The archiver said nothing; the command shell ended with exit status 1.", kExitFailure},
      {"success, with the file left", {ChildResult::Outcome::Exited, 0, {}}, false, "FILE_ID.DIZ was not moved into ",
       "; it is still in the current directory.", "The archiver reported success (exit status 0) without moving it.",
       kExitFailure},
      {"SIGTERM for the run, which ended the command shell",
       {ChildResult::Outcome::Signalled, SIGTERM, {own}, SIGTERM}, false, notAdded, left,
       "The command shell was ended by signal 15 (Terminated) while the archiver ran.", 128 + SIGTERM},
  };
  for (const size_t length : {1, 80, 203, 251, 255}) {
    for (const bool blanks : {false, true}) {
      const std::string ownName = blanks ? "MY TOOLS.ZIP" : "TOOLS.ZIP";
      const std::string name = pathOfLength(length, blanks, ownName);
      ASSERT_EQ(name.size(), length);
      for (const int shownRows : {24, 25}) {
        for (const Cause& c : causes) {
          SCOPED_TRACE(std::string(c.what) + ", a name of " + std::to_string(length) + (blanks ? " with" : " without") +
                       " blanks on " + std::to_string(shownRows) + " rows: " + name);
          // One case at a time: a case that fails ends only itself.
          [&] {
            resetRunState();
            HeadlessDevice run;
            run.shownRows = shownRows;
            run.host().childRunner = [&c](const std::vector<std::string>&) {
              if (c.archiverTakesTheFile) fs::remove("FILE_ID.DIZ");
              return c.result;
            };
            run.typeAt(2000 * kMs, name + "\r");
            run.typeAt(3000 * kMs, "X\t", 10 * kMs);
            testkit::RecordingSink tones;
            // An end that leaves the entry point is the program's abort.
            int status = -1;
            EXPECT_NO_THROW(status = runOn(run.host(), run, tones).status);
            EXPECT_EQ(status, c.status);
            ASSERT_FALSE(run.frames().empty());
            const TextScreen& screen = run.frames().back().screen;
            const int lastRow = shownRows == 24 ? 23 : 24;
            // Nothing below the report's rows; row 25 always blank, row 24 too on 24 rows.
            for (int row = lastRow + 1; row <= 25; ++row) {
              EXPECT_TRUE(testkit::rowIs(screen, row, {{1, 80, " ", testkit::kAnyForeground, 7}})) << "row " << row;
            }
            // The report in red on light grey.
            for (int row = 20; row <= lastRow; ++row) {
              for (int column = 1; column <= kColumns; ++column) {
                const Cell& cell = screen.cell(row, column);
                EXPECT_TRUE(cell.background == 7 && (cell.code == ' ' || cell.foreground == 4))
                    << "row " << row << " column " << column;
              }
            }
            const std::vector<std::string> rows = reportRowsShown(screen);
            const auto causeAt = std::find(rows.begin(), rows.end(), c.cause);
            std::string shownRowsText;
            for (const std::string& row : rows) shownRowsText += "\n  [" + row + "]";
            ASSERT_NE(causeAt, rows.end()) << "no cause line:" << shownRowsText;
            ASSERT_LE(causeAt - rows.begin(), lastRow - 20);
            // The file line on the rows above the cause, broken at blanks or at the row's end.
            std::string fileLine;
            for (auto row = rows.begin(); row != causeAt; ++row) fileLine += *row;
            fileLine = withoutBlanks(fileLine);
            const std::string before = withoutBlanks(c.before), after = withoutBlanks(c.after);
            ASSERT_TRUE(fileLine.starts_with(before) && fileLine.ends_with(after)) << fileLine;
            const std::string shown = fileLine.substr(before.size(), fileLine.size() - before.size() - after.size());
            if (length == 1 || (length <= 80 && shownRows == 25)) {
              EXPECT_EQ(shown, withoutBlanks(name)) << "the name is not whole";
            } else if (shown != withoutBlanks(name)) {
              const size_t dots = shown.find("...");
              ASSERT_NE(dots, std::string::npos) << shown;
              EXPECT_TRUE(withoutBlanks(name).starts_with(shown.substr(0, dots))) << shown;
              EXPECT_EQ(shown.substr(dots + 3), withoutBlanks("/" + ownName)) << "the file's own name is lost";
            }
            // The archiver's last line starts on the row after the cause.
            if (!c.result.stderrTail.empty() && c.result.status != 127) {
              ASSERT_LT(causeAt - rows.begin(), lastRow - 20) << "no row left for the archiver's line";
              EXPECT_TRUE(causeAt[1].starts_with("PKZIP: the archive could not be opened")) << causeAt[1];
            }
          }();
        }
      }
    }
  }
}

// The project's PKZIP refuses a name in the form the prompt's own example
// suggests, and says why and what to do in one line of more than two rows:
// the line goes on at a blank onto the rows that remain, and the last row it
// reaches ends in "..." where some of it is left out.
TEST_F(ArchiverReportTest, AnArchiversLineLongerThanARowIsWrappedAtABlankOntoTheRowsThatRemain) {
  fs::copy_file(fs::path(OKQ_BUILD_DIR) / "PKZIP", dir / "bin" / "PKZIP");
  const std::vector<std::string> head = {
      "FILE_ID.DIZ was not added to C:\\FILES\\TOOLS.ZIP; it is left in the current", "directory.",
      "The archiver failed; the command shell ended with exit status 1."};
  struct Case {
    int shownRows;
    std::vector<std::string> pkzip;  // its line on the rows after the cause
  };
  const Case cases[] = {
      {25,
       {"PKZIP: C:\\FILES\\TOOLS.ZIP has a drive letter, but archive names here are Linux",
        "paths and C: names nothing; give it without the drive, as FILES\\TOOLS.ZIP (in..."}},
      // One row left: the line's first row, cut.
      {24, {"PKZIP: C:\\FILES\\TOOLS.ZIP has a drive letter, but archive names here are Linu..."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.shownRows) + " rows");
    resetRunState();
    HeadlessDevice run;
    run.shownRows = c.shownRows;
    run.typeAt(2000 * kMs, "c:\\files\\tools.zip\r", 10 * kMs);
    run.typeAt(3000 * kMs, "X\t", 10 * kMs);
    testkit::RecordingSink tones;
    EXPECT_EQ(runOn(run.host(), run, tones).status, kExitFailure);
    ASSERT_FALSE(run.frames().empty());
    std::vector<std::string> want = head;
    want.insert(want.end(), c.pkzip.begin(), c.pkzip.end());
    want.resize(6);  // blank to row 25
    EXPECT_EQ(reportRowsShown(run.frames().back().screen), want);
  }
}

}  // namespace
}  // namespace okq
