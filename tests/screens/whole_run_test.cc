// Whole runs on the headless device: the screens in their order, what each
// leaves for the next, and the exit statuses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "console/ticks.hh"
#include "flow/sequence.hh"
#include "headless_fixture.hh"

namespace okq {
namespace {

namespace fs = std::filesystem;
using testkit::cellsAre;
using testkit::readFile;

constexpr int64_t kMs = 1000;

class WholeRunTest : public testkit::HeadlessTest {
 protected:
  WholeRunTest() {
    // An archiver that keeps what it was given and moves the file, like the real one.
    scratch.writeArchiver("printf '%s|' \"$@\" > args\nmv \"$3\" moved.diz\nexit ${PKZIP_STATUS:-0}\n");
  }
  ~WholeRunTest() override { ::unsetenv("PKZIP_STATUS"); }
  // The banner's rows 1 to 10 as they stand now.
  std::string bannerRows() const {
    std::string out;
    for (int r = 1; r <= 10; ++r) out += text(r);
    return out;
  }

  testkit::ArchiverScratchDirectory scratch{"okq_run"};
  const fs::path& dir = scratch.path();
};

TEST_F(WholeRunTest, ATypicalRunAddsTheDescriptionAndEndsWithStatusZero) {
  device.typeAt(2000 * kMs, "c:\\files\\tools.zip\r", 50 * kMs);
  device.typeAt(5000 * kMs, "HELLO WORLD\r", 50 * kMs);
  device.typeAt(7000 * kMs, "SECOND LINE\t", 50 * kMs);
  const RunOutcome outcome = runProgram();
  EXPECT_EQ(outcome.status, kExitOk);
  EXPECT_EQ(runState().archiveName, "C:\\FILES\\TOOLS.ZIP");
  EXPECT_EQ(readFile(dir / "args"), "-M|C:\\FILES\\TOOLS.ZIP|FILE_ID.DIZ|");
  EXPECT_EQ(readFile(dir / "moved.diz"), "HELLO WORLD\r\nSECOND LINE\r\n");
  EXPECT_FALSE(fs::exists(dir / "FILE_ID.DIZ"));
  // The closing screen stays: row 11 blanked blue, the thank-you line on row 16.
  for (int c = 1; c <= 80; ++c) {
    EXPECT_EQ(cell(11, c).code, ' ');
    EXPECT_EQ(cell(11, c).background, 1);
  }
  EXPECT_EQ(text(16, 13, 50), "THANK YOU FOR USING ZEPHYRA SOFTWARE'S");
  EXPECT_EQ(text(18, 10, 34), "DON'T FORGET TO CALL THE ");
  EXPECT_TRUE(cellsAre(console.screen(), 25, 1, 80, 0, 7, false, ' '));
}

TEST_F(WholeRunTest, TheBannerStaysOnRowsOneToTenForTheWholeRun) {
  device.typeAt(2000 * kMs, "a.zip\r", 10 * kMs);
  device.typeAt(3000 * kMs, "X\t", 10 * kMs);
  std::string bannerAfterTitle;
  ASSERT_EQ(runProgram().status, kExitOk);
  // Find the frame in which the prompt first shows: the banner is complete by then.
  for (const auto& frame : device.frames()) {
    std::string prompt;
    for (int c = 14; c <= 65; ++c) prompt += static_cast<char>(frame.screen.cell(15, c).code);
    if (prompt == "Path & Name of FILE to Modify [C:\\FILE\\FILENAME.ZIP]") {
      for (int r = 1; r <= 10; ++r) {
        for (int c = 1; c <= 80; ++c) bannerAfterTitle += static_cast<char>(frame.screen.cell(r, c).code);
      }
      break;
    }
  }
  ASSERT_FALSE(bannerAfterTitle.empty());
  EXPECT_EQ(bannerRows(), bannerAfterTitle);
}

TEST_F(WholeRunTest, AnEmptyNameEndsTheRunAtOnceWithNothingMore) {
  device.typeAt(2000 * kMs, "   \r");
  const RunOutcome outcome = runProgram();
  EXPECT_EQ(outcome.status, kExitOk);
  EXPECT_FALSE(fs::exists(dir / "FILE_ID.DIZ"));
  EXPECT_FALSE(fs::exists(dir / "args"));
  EXPECT_TRUE(device.host().children().empty());
  EXPECT_EQ(text(15, 14, 65), "Path & Name of FILE to Modify [C:\\FILE\\FILENAME.ZIP]");
  EXPECT_EQ(text(11, 10, 33), "PRESS F1 TO RE-DO A LINE");  // the help bar is still there
}

TEST_F(WholeRunTest, AFailingArchiverStillShowsTheClosingScreenButEndsWithStatusOne) {
  ::setenv("PKZIP_STATUS", "9", 1);
  device.typeAt(2000 * kMs, "a.zip\r", 10 * kMs);
  device.typeAt(3000 * kMs, "X\t", 10 * kMs);
  const RunOutcome outcome = runProgram();
  EXPECT_EQ(outcome.status, kExitFailure);
  // The stand-in took the file away before it failed: the lines say what is known, not "not added".
  EXPECT_EQ(text(16, 13, 50), "THANK YOU FOR USING ZEPHYRA SOFTWARE'S");
  EXPECT_EQ(text(20), "FILE_ID.DIZ is no longer in the current directory; whether it reached A.ZIP is  ");
  EXPECT_EQ(text(21, 1, 10), "not known.");
  EXPECT_EQ(text(22, 1, 70), "The archiver said nothing; the command shell ended with exit status 9.");
}

// The archiver is relied on to move the file into the archive: one that
// ends with 0 and leaves FILE_ID.DIZ where it was has failed all the same.
TEST_F(WholeRunTest, AnArchiverThatEndsWithZeroButLeavesTheFileEndsWithStatusOneAndSaysSo) {
  scratch.writeArchiver("exit 0\n");
  device.typeAt(2000 * kMs, "a.zip\r", 10 * kMs);
  device.typeAt(3000 * kMs, "KEPT\t", 10 * kMs);
  const RunOutcome outcome = runProgram();
  EXPECT_EQ(outcome.status, kExitFailure);
  EXPECT_EQ(readFile(dir / "FILE_ID.DIZ"), "KEPT\r\n");
  EXPECT_EQ(text(16, 13, 50), "THANK YOU FOR USING ZEPHYRA SOFTWARE'S");
  EXPECT_TRUE(cellsAre(console.screen(), 19, 1, 80, 0, 7, false, ' '));
  const std::string fileLine = "FILE_ID.DIZ was not moved into A.ZIP; it is still in the current directory.";
  const std::string cause = "The archiver reported success (exit status 0) without moving it.";
  EXPECT_EQ(text(20), fileLine + std::string(80 - fileLine.size(), ' '));
  EXPECT_TRUE(cellsAre(console.screen(), 20, 1, static_cast<int>(fileLine.size()), 4, 7));
  EXPECT_EQ(text(21), cause + std::string(80 - cause.size(), ' '));
  for (int row = 22; row <= 25; ++row) EXPECT_TRUE(cellsAre(console.screen(), row, 1, 80, 0, 7, false, ' ')) << row;
}

TEST_F(WholeRunTest, AMissingArchiverLeavesTheFileAndEndsWithStatusOne) {
  fs::remove(dir / "bin" / "PKZIP");
  ::setenv("PATH", (dir / "bin").string().c_str(), 1);  // the scratch directory puts PATH back
  device.typeAt(2000 * kMs, "a.zip\r", 10 * kMs);
  device.typeAt(3000 * kMs, "KEPT\t", 10 * kMs);
  const RunOutcome outcome = runProgram();
  EXPECT_EQ(outcome.status, kExitFailure);
  EXPECT_EQ(text(21, 1, 56), "PKZIP was not found: no program of that name is on PATH.");
  EXPECT_EQ(readFile(dir / "FILE_ID.DIZ"), "KEPT\r\n");
  EXPECT_EQ(text(16, 13, 50), "THANK YOU FOR USING ZEPHYRA SOFTWARE'S");
}

TEST_F(WholeRunTest, AnUnwritableFileEndsWithTheReportAndRunsNoArchiver) {
  fs::create_directory(dir / "FILE_ID.DIZ");
  device.typeAt(2000 * kMs, "a.zip\r", 10 * kMs);
  device.typeAt(3000 * kMs, "X\t", 10 * kMs);
  device.keyAfter(1000 * kMs, Key::character(' '));
  const RunOutcome outcome = runProgram();
  EXPECT_EQ(outcome.status, kExitFailure);
  EXPECT_TRUE(device.host().children().empty());
  bool reported = false;
  for (int r = 12; r <= 25; ++r) reported = reported || text(r, 1, 22) == "Path/File access error";
  EXPECT_TRUE(reported);
  for (int r = 12; r <= 25; ++r) EXPECT_NE(text(r, 1, 7), "Adding ");
}

}  // namespace
}  // namespace okq
