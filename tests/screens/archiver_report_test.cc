// The lines after the end of a run whose archiver failed or was cut short by
// a signal: the reason in the archiver's own words where it said any, and
// where FILE_ID.DIZ is. Real shells and the project's archiver run here.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "flow/sequence.hh"
#include "headless_fixture.hh"
#include "screens/output/archiver_report.hh"
#include "screens/output/archiver_run.hh"

namespace okq {
namespace {

namespace fs = std::filesystem;

constexpr int64_t kMs = 1000;

class ArchiverReportTest : public testing::HeadlessTest {
 protected:
  void runWith(const std::string& archiveName) {
    std::ofstream(dir / "FILE_ID.DIZ") << "A LINE\r\n";
    console.setTextWindow(12, 24);
    runState().archiveName = archiveName;
    runArchiver();
  }

  testing::ScratchDirectory scratch{"okq_report_" +
                                    std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())};
  const fs::path& dir = scratch.path();
};

TEST_F(ArchiverReportTest, EachFailureIsToldInTheArchiversWordsOrByItsStatusWithWhereTheFileIs) {
  struct Case {
    const char* what;
    std::string archiver;  // the stand-in's script; empty: the project's own PKZIP; "none": no PKZIP
    std::string archiveName;
    std::string report;     // the whole report, or its last line when reasonStart is set
    std::string reasonStart;  // the archiver's own line starts so
  };
  const std::string left = "FILE_ID.DIZ was not added to A.ZIP; it is left in the current directory.";
  const Case cases[] = {
      {"a drive letter", "", "C:\\TOOLS.ZIP",
       "FILE_ID.DIZ was not added to C:\\TOOLS.ZIP; it is left in the current directory.",
       "PKZIP: C:\\TOOLS.ZIP has a drive letter, but archive names here are Linux paths and C: names nothing; "
       "give it without the drive, as TOOLS.ZIP (in the current directory)\n"},
      {"a missing directory", "", "NODIR/TOOLS.ZIP",
       "FILE_ID.DIZ was not added to NODIR/TOOLS.ZIP; it is left in the current directory.", "PKZIP: "},
      {"no PKZIP on PATH", "none", "A.ZIP", "PKZIP was not found: no program of that name is on PATH.\n" + left, ""},
      {"killed by a signal", "kill -KILL $$\n", "A.ZIP", "The archiver was ended by signal 9 (Killed).\n" + left, ""},
      {"killed by a signal after a message", "echo 'PKZIP: writing' >&2\nkill -KILL $$\n", "A.ZIP",
       "PKZIP: writing\nThe archiver was ended by signal 9 (Killed).\n" + left, ""},
      {"a megabyte on its standard error, shown cut",
       "head -c 1048576 /dev/zero | tr '\\0' x >&2\necho >&2\nexit 1\n", "A.ZIP",
       std::string(200, 'x') + "...\n" + left, ""},
      {"its last four lines", "printf '1\\n2\\n3\\n4\\nno room\\n' >&2\nexit 1\n", "A.ZIP",
       "2\n3\n4\nno room\n" + left, ""},
      {"silent, with a status", "exit 2\n", "A.ZIP",
       "The archiver said nothing; the command shell ended with exit status 2.\n" + left, ""},
      {"stored but not removed (exit 3)", "echo 'PKZIP: cannot remove FILE_ID.DIZ' >&2\nexit 3\n", "A.ZIP",
       "PKZIP: cannot remove FILE_ID.DIZ\nFILE_ID.DIZ was added to A.ZIP but could not be removed; it is still in "
       "the current directory.",
       ""},
      {"failed after taking the file", "rm FILE_ID.DIZ\nexit 1\n", "A.ZIP",
       "The archiver said nothing; the command shell ended with exit status 1.\nFILE_ID.DIZ is no longer in the "
       "current directory; whether it reached A.ZIP is not known.",
       ""},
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
    const std::string report = archiverReport();
    if (c.reasonStart.empty()) {
      EXPECT_EQ(report, c.report);
    } else {
      // The first line is the archiver's own (its wording is the archiver's); the last says where the file is.
      EXPECT_EQ(report.substr(0, c.reasonStart.size()), c.reasonStart) << report;
      EXPECT_EQ(report.substr(report.rfind('\n') + 1), c.report) << report;
      EXPECT_NE(report.find(c.archiveName), std::string::npos) << report;
    }
  }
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
    std::string report;
  };
  const Case cases[] = {
      {"Ctrl+C after the archiver had stored the file", SIGINT, true, {ChildResult::Outcome::Exited, 0, {}, SIGINT},
       "The run was interrupted by signal 2 (Interrupt) while the archiver ran.\nFILE_ID.DIZ was added to A.ZIP."},
      {"SIGTERM, the archiver ended by it", SIGTERM, false,
       {ChildResult::Outcome::Signalled, SIGTERM, {"PKZIP: interrupted"}, SIGTERM},
       "The run was interrupted by signal 15 (Terminated) while the archiver ran.\nPKZIP: interrupted\n"
       "The archiver was ended by signal 15 (Terminated).\nFILE_ID.DIZ was not added to A.ZIP; it is left in the current directory."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    resetRunState();
    HeadlessDevice run;
    run.childRunner = [&c](const std::vector<std::string>&) {
      if (c.archiverMovesTheFile) fs::remove("FILE_ID.DIZ");
      return c.result;
    };
    Console runConsole(run.host(), run);
    ConsoleInstall installed(runConsole);
    run.typeAt(2000 * kMs, "a.zip\r", 10 * kMs);
    run.typeAt(3000 * kMs, "X\t", 10 * kMs);
    const RunOutcome outcome = runProgram();
    EXPECT_EQ(outcome.status, 128 + c.signal);
    EXPECT_EQ(outcome.notice, c.report);
    // The last screen is the progress line's: no part of the closing screen was drawn.
    const TextScreen& screen = runConsole.screen();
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

}  // namespace
}  // namespace okq
