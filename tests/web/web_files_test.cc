// The page's text file on a plain file system: CR LF lines, the file put in
// place whole at the close, what stood there kept on a failure.
#include "hosts/web/web_files.hh"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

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
  file->abandon();
  EXPECT_EQ(contents(name), "kept\r\n");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"FILE_ID.DIZ"});
}

TEST(WebFiles, ADirectoryOrAMissingDirectoryAtTheNameIsRefusedInTheReportsWords) {
  TempDir dir{"okq-page-files"};
  fs::create_directory(dir.path() / "FILE_ID.DIZ");
  WebFiles files;
  EXPECT_EQ(files.newOutputFile()->open((dir.path() / "FILE_ID.DIZ").string()), "Path/File access error");
  EXPECT_EQ(files.newOutputFile()->open((dir.path() / "NONE" / "FILE_ID.DIZ").string()), "Path not found");
  EXPECT_FALSE(files.exists((dir.path() / "NONE").string()));
}

}  // namespace
}  // namespace okq
