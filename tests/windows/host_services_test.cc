// The Windows host services on the real Win32 calls (run under wine by the
// test run): the text file's new-file-and-move, and the shell's command line
// passed through as it was made.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "console/device.hh"
#include "console/text_file.hh"

namespace okq {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

class WindowsHostTest : public ::testing::Test {
 protected:
  WindowsHostTest()
      : dir_(fs::temp_directory_path() / ("okq_win_" + std::to_string(GetCurrentProcessId()))),
        previous_(fs::current_path()) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
  }
  ~WindowsHostTest() override {
    fs::current_path(previous_);
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir_)) found.push_back(entry.path().filename().string());
    return found;
  }

  fs::path dir_;
  fs::path previous_;
};

TEST_F(WindowsHostTest, TextFileReplacesTheNameOnlyWhenClosed) {
  std::ofstream("FILE_ID.DIZ", std::ios::binary) << "old description\r\n";
  TextFile file;
  ASSERT_EQ(file.open("FILE_ID.DIZ"), std::nullopt);
  ASSERT_EQ(file.writeLine("first"), std::nullopt);
  ASSERT_EQ(file.writeLine(""), std::nullopt);
  // Until the close, the name holds what it held.
  EXPECT_EQ(slurp("FILE_ID.DIZ"), "old description\r\n");
  ASSERT_EQ(file.close(), std::nullopt);
  EXPECT_EQ(slurp("FILE_ID.DIZ"), "first\r\n\r\n");
  EXPECT_EQ(names(), std::vector<std::string>{"FILE_ID.DIZ"});  // no new file left beside it
}

TEST_F(WindowsHostTest, TextFileNeverClosedLeavesTheNameAsItWas) {
  {
    TextFile file;
    ASSERT_EQ(file.open("FILE_ID.DIZ"), std::nullopt);
    ASSERT_EQ(file.writeLine("half a description"), std::nullopt);
  }
  EXPECT_TRUE(names().empty());
}

TEST_F(WindowsHostTest, TextFileRefusesADirectoryAtTheNameAndAMissingFolder) {
  fs::create_directory("FILE_ID.DIZ");
  TextFile file;
  EXPECT_EQ(file.open("FILE_ID.DIZ"), "Path/File access error");
  EXPECT_EQ(file.open("NO_SUCH_DIR\\FILE_ID.DIZ"), "Path not found");
  EXPECT_FALSE(file.isOpen());
  EXPECT_EQ(names(), std::vector<std::string>{"FILE_ID.DIZ"});
}

TEST_F(WindowsHostTest, TextFileRefusesASymbolicLinkAtTheName) {
  std::ofstream("TARGET.TXT", std::ios::binary) << "kept\r\n";
  // Wine 8 reports success and makes nothing; real Windows needs developer
  // mode or the privilege for it. Where no link is there, this cannot be shown.
  const BOOL made = CreateSymbolicLinkW(L"FILE_ID.DIZ", L"TARGET.TXT", SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
  if (!made || (GetFileAttributesW(L"FILE_ID.DIZ") & FILE_ATTRIBUTE_REPARSE_POINT) == 0 ||
      GetFileAttributesW(L"FILE_ID.DIZ") == INVALID_FILE_ATTRIBUTES) {
    GTEST_SKIP() << "this host made no symbolic link";
  }
  TextFile file;
  EXPECT_EQ(file.open("FILE_ID.DIZ"), "Path/File access error");
  EXPECT_EQ(slurp("TARGET.TXT"), "kept\r\n");
}

std::string comspec() {
  const char* name = std::getenv("COMSPEC");
  return name != nullptr ? name : "C:\\windows\\system32\\cmd.exe";
}

TEST_F(WindowsHostTest, ShellLineReachesCmdAsItWasMade) {
  // Rebuilt from an argument vector, the quotes would arrive escaped and the
  // double blank split; as it was made, echo writes them back unchanged.
  const ChildResult result = spawnAndWait({comspec(), "/C", "echo \"a  b\" 100%> OUT.TXT"});
  EXPECT_EQ(result.outcome, ChildResult::Outcome::Exited);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(slurp("OUT.TXT"), "\"a  b\" 100%\r\n");
}

TEST_F(WindowsHostTest, ShellExitCodeComesBackAndAMissingShellCannotStart) {
  EXPECT_EQ(spawnAndWait({comspec(), "/C", "exit 7"}).status, 7);
  const ChildResult missing = spawnAndWait({"C:\\NO_SUCH\\COMMAND.COM", "/C", "exit 0"});
  EXPECT_EQ(missing.outcome, ChildResult::Outcome::CannotStart);
}

}  // namespace
}  // namespace okq
