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
      {"a drive letter", "", "C:\\TOOLS.ZIP",
       {"FILE_ID.DIZ was not added to C:\\TOOLS.ZIP; it is left in the current directory.", failed + "*",
        "PKZIP: C:\\TOOLS.ZIP has a drive letter, but archive names here are Linux path..."}},
      {"a missing directory", "", "NODIR/TOOLS.ZIP",
       {"FILE_ID.DIZ was not added to NODIR/TOOLS.ZIP; it is left in the current", "directory.", failed + "*",
        "PKZIP: *"}},
      {"no PKZIP on PATH", "none", "A.ZIP", {left, "PKZIP was not found: no program of that name is on PATH."}},
      {"killed by a signal", "kill -KILL $$\n", "A.ZIP", {left, "The archiver was ended by signal 9 (Killed)."}},
      {"killed by a signal after a message", "echo 'PKZIP: writing' >&2\nkill -KILL $$\n", "A.ZIP",
       {left, "The archiver was ended by signal 9 (Killed).", "PKZIP: writing"}},
      {"a megabyte on its standard error, shown cut at 80 columns",
       "head -c 1048576 /dev/zero | tr '\\0' x >&2\necho >&2\nexit 1\n", "A.ZIP",
       {left, failed + "1.", std::string(77, 'x') + "..."}},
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

// The order of need when rows are few: the file line is never cut, even when
// it takes every row; the cause comes next; the archiver's lines get the rest.
TEST(ArchiverReportRows, TheFileLineIsWholeAndTheArchiversLinesTakeWhatRowsRemain) {
  const std::string longName(255, 'N');
  ArchiverReport report{"FILE_ID.DIZ was not added to " + longName + "; it is left in the current directory.",
                        {"The archiver failed; the command shell ended with exit status 1."},
                        {"first", "second", "third", std::string(81, 'y')}};
  const std::vector<std::string> all = reportRows(report, 5);
  ASSERT_EQ(all.size(), 5u);
  std::string joined;
  for (const std::string& row : all) {
    EXPECT_LE(row.size(), 80u);
    joined += row;
  }
  // Five rows of the line, broken where it must be (the name has no blank), and nothing else.
  EXPECT_EQ(all[0], "FILE_ID.DIZ was not added to");
  EXPECT_EQ(all[1], std::string(80, 'N'));
  EXPECT_EQ(all[4], std::string(15, 'N') + "; it is left in the current directory.");
  EXPECT_EQ(joined, "FILE_ID.DIZ was not added to" + longName + "; it is left in the current directory.");

  report.fileLine = "FILE_ID.DIZ was not added to A.ZIP; it is left in the current directory.";
  EXPECT_EQ(reportRows(report, 5), (std::vector<std::string>{report.fileLine, report.causeLines[0], "second", "third",
                                                            std::string(77, 'y') + "..."}));
  EXPECT_EQ(reportRows(report, 4),
            (std::vector<std::string>{report.fileLine, report.causeLines[0], "third", std::string(77, 'y') + "..."}));
  report.archiverLines = {std::string(80, 'z')};  // exactly a row: not cut
  EXPECT_EQ(reportRows(report, 4), (std::vector<std::string>{report.fileLine, report.causeLines[0], std::string(80, 'z')}));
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
       {"FILE_ID.DIZ was added to A.ZIP.", "The run was interrupted by signal 2 (Interrupt) while the archiver ran."}},
      {"SIGTERM, the archiver ended by it", SIGTERM, false,
       {ChildResult::Outcome::Signalled, SIGTERM, {"PKZIP: interrupted"}, SIGTERM},
       {"FILE_ID.DIZ was not added to A.ZIP; it is left in the current directory.",
        "The run was interrupted by signal 15 (Terminated) while the archiver ran.",
        "The archiver was ended by signal 15 (Terminated).", "PKZIP: interrupted"}},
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
  struct Case {
    const char* what;
    std::string archiver;  // "none": no PKZIP on PATH
    std::vector<std::string> head;  // the file line and the cause
    std::vector<std::string> own;   // the archiver's last lines as shown where rows allow, oldest first
  };
  const Case cases[] = {
      {"no archiver", "none", {left, "PKZIP was not found: no program of that name is on PATH."}, {}},
      {"one short line", "echo 'PKZIP: no room' >&2\nexit 1\n", {left, failed}, {"PKZIP: no room"}},
      {"six long lines", sixLong + "exit 1\n", {left, failed}, {cut[2], cut[3], cut[4], cut[5]}},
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

}  // namespace
}  // namespace okq
