// The archiver stopped at fixed points of its update (the test build stops
// itself where PKZIP_PAUSE_AT says) and then killed or signalled there.
// SIGKILL leaves the old archive byte for byte or the new one whole, the
// file to move where it was, and at most the unfinished copy, named for
// what it is. SIGINT, SIGTERM and SIGHUP before the rename remove the copy
// and end with 128 + n; after it they let the job finish.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "pkzip/paused_run.hh"
#include "pkzip/pkzip_support.hh"

namespace okq::pkzip {
namespace {

using namespace testkit;

// Starts the test build in dir, to stop itself at `point`; returns its pid.
pid_t startPaused(const fs::path& dir, const std::string& point) {
  return testkit::startPaused(dir, point, {"-M", "BIG", "FILE_ID.DIZ"});
}

class PkzipStopped : public ::testing::Test {
 protected:
  void SetUp() override {
    writeArchive(dir / "BIG.ZIP", randomMembers(8, 64 * 1024, 11));
    writeBytes(dir / "FILE_ID.DIZ", descriptionBytes());
    archiveBefore = readBytes(dir / "BIG.ZIP").value();
  }

  // What is in dir besides the archive and the file: the unfinished copies.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      const std::string name = entry.path().filename().native();
      if (name != "BIG.ZIP" && name != "FILE_ID.DIZ") names.push_back(name);
    }
    return names;
  }

  bool archiveIsNewAndWhole() const {
    const std::vector<Member> members = readArchive(dir / "BIG.ZIP");
    const Member* added = findMember(members, "FILE_ID.DIZ");
    return members.size() == 9 && added != nullptr && added->bytes == descriptionBytes();
  }

  TempDir dir;
  std::string archiveBefore;
};

const char* const kPointsBeforeRename[] = {"created", "copying", "written", "synced"};

TEST_F(PkzipStopped, KilledBeforeTheRenameLeavesTheArchiveAndTheFileAsTheyWereAndANamedCopy) {
  for (const char* point : kPointsBeforeRename) {
    SCOPED_TRACE(point);
    const pid_t pid = startPaused(dir.path(), point);
    ASSERT_TRUE(stoppedAtPoint(pid));
    kill(pid, SIGKILL);
    EXPECT_EQ(statusOf(pid), 128 + SIGKILL);

    EXPECT_EQ(readBytes(dir / "BIG.ZIP"), archiveBefore);
    EXPECT_EQ(readBytes(dir / "FILE_ID.DIZ"), descriptionBytes());
    const std::vector<std::string> left = leftovers();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(left[0].starts_with("BIG.ZIP.PKZIP-unfinished-")) << left[0];
    fs::remove(dir / left[0]);
  }
}

TEST_F(PkzipStopped, KilledAfterTheRenameLeavesTheNewArchiveWhole) {
  const pid_t pid = startPaused(dir.path(), "renamed");
  ASSERT_TRUE(stoppedAtPoint(pid));
  kill(pid, SIGKILL);
  EXPECT_EQ(statusOf(pid), 128 + SIGKILL);

  EXPECT_TRUE(archiveIsNewAndWhole());
  EXPECT_TRUE(leftovers().empty());
  // Not yet removed: the description is then in both places, never in none.
  EXPECT_EQ(readBytes(dir / "FILE_ID.DIZ"), descriptionBytes());
}

TEST_F(PkzipStopped, AStopSignalBeforeTheRenameRemovesTheCopyAndEndsWith128PlusItsNumber) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    for (const char* point : kPointsBeforeRename) {
      SCOPED_TRACE(std::string(point) + ", signal " + std::to_string(signal));
      const pid_t pid = startPaused(dir.path(), point);
      ASSERT_TRUE(stoppedAtPoint(pid));
      kill(pid, signal);
      kill(pid, SIGCONT);
      EXPECT_EQ(statusOf(pid), 128 + signal);

      EXPECT_EQ(readBytes(dir / "BIG.ZIP"), archiveBefore);
      EXPECT_EQ(readBytes(dir / "FILE_ID.DIZ"), descriptionBytes());
      EXPECT_TRUE(leftovers().empty());
    }
  }
}

TEST_F(PkzipStopped, AStopSignalAfterTheRenameLetsTheJobFinish) {
  const pid_t pid = startPaused(dir.path(), "renamed");
  ASSERT_TRUE(stoppedAtPoint(pid));
  kill(pid, SIGTERM);
  kill(pid, SIGCONT);
  EXPECT_EQ(statusOf(pid), 0);

  EXPECT_TRUE(archiveIsNewAndWhole());
  EXPECT_FALSE(fs::exists(dir / "FILE_ID.DIZ"));
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(PkzipStopped, AnArchiveCutShortDuringTheCopyIsSaidToHaveChanged) {
  const pid_t pid = testkit::startPaused(dir.path(), "copying", {"-M", "BIG", "FILE_ID.DIZ"}, dir / "errors");
  ASSERT_TRUE(stoppedAtPoint(pid));
  fs::resize_file(dir / "BIG.ZIP", archiveBefore.size() / 4);
  kill(pid, SIGCONT);

  EXPECT_EQ(statusOf(pid), 1);
  const std::string message = readBytes(dir / "errors").value();
  EXPECT_NE(message.find("BIG.ZIP: it changed or ended while PKZIP read it; run PKZIP again"), std::string::npos)
      << message;
  EXPECT_EQ(readBytes(dir / "FILE_ID.DIZ"), descriptionBytes());
  fs::remove(dir / "errors");
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(PkzipStopped, AStandardOutputLostAfterTheRenameEndsWith3AndSaysSo) {
  int output[2];
  ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
  const pid_t pid =
      testkit::startPaused(dir.path(), "renamed", {"-M", "BIG", "FILE_ID.DIZ"}, dir / "errors", output[1]);
  close(output[1]);
  ASSERT_TRUE(stoppedAtPoint(pid));
  close(output[0]);  // whoever read its output has gone
  kill(pid, SIGCONT);

  EXPECT_EQ(statusOf(pid), 3);
  const std::string message = readBytes(dir / "errors").value();
  EXPECT_NE(message.find("BIG.ZIP but cannot write to standard output: Broken pipe"), std::string::npos)
      << message;
  EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
  fs::remove(dir / "errors");
  EXPECT_TRUE(archiveIsNewAndWhole());
  EXPECT_FALSE(fs::exists(dir / "FILE_ID.DIZ"));
  EXPECT_TRUE(leftovers().empty());
}

}  // namespace
}  // namespace okq::pkzip
