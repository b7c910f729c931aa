// The page's text file on a plain file system: CR LF lines, the file put in
// place whole at the close, what stood there kept on a failure.
#include "hosts/web/web_files.hh"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "file_failure_print.hh"
#include "lowered_limit.hh"
#include "temp_dir.hh"

namespace okq {
namespace {

namespace fs = std::filesystem;
using testkit::TempDir;

std::string contents(const std::string& path) { return testkit::readFile(path); }

TEST(WebFiles, LinesEndInCrLfAndReplaceTheEarlierFileWholeAtTheClose) {
  TempDir dir{"okq-page-files"};
  const std::string name = (dir.path() / "FILE_ID.DIZ").string();
  std::ofstream(name) << "an earlier, longer description\r\n";
  WebFiles files;
  auto file = files.newOutputFile();
  ASSERT_EQ(file->open(name), std::nullopt);
  ASSERT_EQ(file->writeLine("FAST \x82 TOOLS"), std::nullopt);
  EXPECT_EQ(contents(name), "an earlier, longer description\r\n");  // until the close
  ASSERT_EQ(file->writeLine(""), std::nullopt);
  ASSERT_EQ(file->close(), std::nullopt);
  EXPECT_EQ(contents(name), "FAST \x82 TOOLS\r\n\r\n");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"FILE_ID.DIZ"});
  EXPECT_TRUE(files.exists(name));
}

TEST(WebFiles, AnAbandonedFileLeavesWhatStoodThereAndNothingBeside) {
  TempDir dir{"okq-page-files"};
  const std::string name = (dir.path() / "FILE_ID.DIZ").string();
  std::ofstream(name) << "kept\r\n";
  auto file = WebFiles().newOutputFile();
  ASSERT_EQ(file->open(name), std::nullopt);
  ASSERT_EQ(file->writeLine("lost"), std::nullopt);
  // Until then the lines wait beside the name, under the mark a leftover
  // has on Linux.
  const std::vector<std::string> meanwhile = dir.names();
  ASSERT_EQ(meanwhile.size(), 2u);
  EXPECT_EQ(meanwhile[0], "FILE_ID.DIZ");
  EXPECT_TRUE(meanwhile[1].starts_with("FILE_ID.DIZ.okquill-new-")) << meanwhile[1];
  EXPECT_EQ(meanwhile[1].size(), std::string("FILE_ID.DIZ.okquill-new-").size() + 6) << meanwhile[1];
  file->abandon();
  EXPECT_EQ(file->writeLine("after"), FileFailure::kBadFileNumber);
  EXPECT_EQ(contents(name), "kept\r\n");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"FILE_ID.DIZ"});
}

TEST(WebFiles, WhatIsNotARegularFileAtTheNameOrAMissingDirectoryIsRefused) {
  TempDir dir{"okq-page-files"};
  const fs::path name = dir.path() / "FILE_ID.DIZ";
  const std::pair<const char*, std::function<void()>> standing[] = {
      {"a directory", [&] { fs::create_directory(name); }},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0); }},
      {"a dangling symlink", [&] { fs::create_symlink("PLANTED.TXT", name); }},
  };
  WebFiles files;
  for (const auto& [what, put] : standing) {
    SCOPED_TRACE(what);
    put();
    const fs::file_status before = fs::symlink_status(name);
    EXPECT_EQ(files.newOutputFile()->open(name.string()), FileFailure::kAccessError);
    EXPECT_EQ(fs::symlink_status(name).type(), before.type());
    EXPECT_EQ(dir.names(), std::vector<std::string>{"FILE_ID.DIZ"});
    fs::remove(name);
  }
  EXPECT_EQ(files.newOutputFile()->open((dir.path() / "NONE" / "FILE_ID.DIZ").string()), FileFailure::kPathNotFound);
  EXPECT_FALSE(files.exists((dir.path() / "NONE").string()));
}

// The page's file system leaves the umask to the program: a new file has the
// bits it gives, also where it replaces a file that had others.
TEST(WebFiles, TheNewFileHasTheBitsTheUmaskGives) {
  TempDir dir{"okq-page-files"};
  const std::string name = (dir.path() / "FILE_ID.DIZ").string();
  const mode_t previousMask = ::umask(027);
  for (const bool earlier : {false, true}) {
    SCOPED_TRACE(earlier ? "over an earlier file" : "new");
    if (earlier) fs::permissions(name, fs::perms(0604));
    auto file = WebFiles().newOutputFile();
    ASSERT_EQ(file->open(name), std::nullopt);
    ASSERT_EQ(file->close(), std::nullopt);
    EXPECT_EQ(fs::status(name).permissions(), fs::perms(0640));
  }
  ::umask(previousMask);
}

// A line that cannot be written (here the file-size limit), or a close that
// cannot put the file in place (a directory made at the name meanwhile):
// what stood at the name stays, and the new file goes.
TEST(WebFiles, AFailureLeavesTheNameAsItWasAndNoNewFileBeside) {
  TempDir dir{"okq-page-files"};
  const std::string name = (dir.path() / "FILE_ID.DIZ").string();
  std::ofstream(name) << "kept\r\n";
  {
    auto file = WebFiles().newOutputFile();
    ASSERT_EQ(file->open(name), std::nullopt);
    const auto written = [&] {
      const LoweredLimit noRoom(RLIMIT_FSIZE, 0);
      return file->writeLine("lost");
    }();
    EXPECT_TRUE(written.has_value());
    file->close();  // the new file has gone already: nothing to put in place
    EXPECT_EQ(contents(name), "kept\r\n");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"FILE_ID.DIZ"});
  }
  fs::remove(name);
  auto file = WebFiles().newOutputFile();
  ASSERT_EQ(file->open(name), std::nullopt);
  ASSERT_EQ(file->writeLine("lost"), std::nullopt);
  fs::create_directory(name);
  std::ofstream(dir.path() / "FILE_ID.DIZ" / "INSIDE.TXT") << "kept\r\n";
  EXPECT_EQ(file->close(), FileFailure::kAccessError);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"FILE_ID.DIZ"});
  EXPECT_EQ(contents(name + "/INSIDE.TXT"), "kept\r\n");
}

}  // namespace
}  // namespace okq
