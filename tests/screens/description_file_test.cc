// The description file: its bytes from the slots, and what may stand at
// its name.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "headless_fixture.hh"
#include "screens/output/description_file.hh"

namespace okq {
namespace {

namespace fs = std::filesystem;
using testkit::readFile;

// Each test works in a directory of its own, made the current one.
class DescriptionFileTest : public testkit::HeadlessTest {
 protected:
  void workWindow() {
    console.setTextWindow(12, 24);
    console.setColor(0, 7);
    console.clearWindow();
  }

  testkit::ArchiverScratchDirectory scratch{
      "okq_diz_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())};
  const fs::path& dir = scratch.path();
};

TEST_F(DescriptionFileTest, HoldsTheSlotsUpToTheFirstEmptyOne) {
  struct Case {
    const char* name;
    std::vector<std::string> slots;  // slots 1 to 10
    std::string bytes;
  };
  const std::string line41 = std::string(40, 'W') + " ";
  const std::string line90 = std::string(90, 'L');
  const Case cases[] = {
      {"empty", {}, ""},
      {"two lines", {"AB", "C"}, std::string("AB\r\nC\r\n")},
      {"gap at slot 4", {"1", "2", "3", "", "5"}, "1\r\n2\r\n3\r\n"},
      {"all eight, slot 9 not read", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"},
       "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n"},
      {"a blank at the end kept", {line41}, line41 + "\r\n"},
      {"longer than a row, unwrapped", {line90}, line90 + "\r\n"},
      {"controls and two-character codes kept", {std::string("\x1b\x01\0\x85\xE9", 5)},
       std::string("\x1b\x01\0\x85\xE9\r\n", 7)},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    resetRunState();
    std::ofstream(dir / "FILE_ID.DIZ") << "an earlier description";
    for (size_t i = 0; i < tc.slots.size(); ++i) runState().descriptionLines[i + 1] = tc.slots[i];
    writeDescriptionFile();
    EXPECT_EQ(readFile(dir / "FILE_ID.DIZ"), tc.bytes);
  }
  EXPECT_FALSE(fs::exists(dir / "File_id.diz"));  // one file, under the name the archiver is given
}

// What another user may leave at the name: the description goes only to a
// regular file of the name, replaced whole, and never through a link.
TEST_F(DescriptionFileTest, WhatStandsAtTheNameDecidesBetweenReplacingItAndTheFatalReport) {
  const std::string kOld = "an earlier description";
  const std::string kNew = "A LINE\r\n";
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> prepare;
    std::string message;  // empty: written
    // Every name in the directory afterwards (bin/ and the archiver's args
    // aside) with its bytes; a directory or FIFO shows as <dir>, <fifo>,
    // and a link as "-> target".
    std::map<std::string, std::string> after;
  };
  const Case cases[] = {
      {"nothing", [](const fs::path&) {}, "", {{"FILE_ID.DIZ", kNew}}},
      {"a regular file", [&](const fs::path& d) { std::ofstream(d / "FILE_ID.DIZ") << kOld; }, "",
       {{"FILE_ID.DIZ", kNew}}},
      {"a regular file with a second hard link",
       [&](const fs::path& d) {
         std::ofstream(d / "FILE_ID.DIZ") << kOld;
         fs::create_hard_link(d / "FILE_ID.DIZ", d / "OTHER.TXT");
       },
       "", {{"FILE_ID.DIZ", kNew}, {"OTHER.TXT", kOld}}},
      {"a symlink to a file",
       [&](const fs::path& d) {
         std::ofstream(d / "TARGET.TXT") << kOld;
         fs::create_symlink("TARGET.TXT", d / "FILE_ID.DIZ");
       },
       "Path/File access error", {{"FILE_ID.DIZ", "-> TARGET.TXT"}, {"TARGET.TXT", kOld}}},
      {"a dangling symlink", [](const fs::path& d) { fs::create_symlink("PLANTED.TXT", d / "FILE_ID.DIZ"); },
       "Path/File access error", {{"FILE_ID.DIZ", "-> PLANTED.TXT"}}},
      {"a FIFO", [](const fs::path& d) { ASSERT_EQ(::mkfifo((d / "FILE_ID.DIZ").c_str(), 0600), 0); },
       "Path/File access error", {{"FILE_ID.DIZ", "<fifo>"}}},
      {"a directory", [](const fs::path& d) { fs::create_directory(d / "FILE_ID.DIZ"); },
       "Path/File access error", {{"FILE_ID.DIZ", "<dir>"}}},
  };
  auto contents = [this] {
    std::map<std::string, std::string> found;
    for (const auto& entry : fs::directory_iterator(dir)) {
      const std::string name = entry.path().filename().string();
      if (name == "bin" || name == "args") continue;
      const auto status = entry.symlink_status();
      if (fs::is_symlink(status)) {
        found[name] = "-> " + fs::read_symlink(entry.path()).string();
      } else if (fs::is_directory(status)) {
        found[name] = "<dir>";
      } else if (fs::is_fifo(status)) {
        found[name] = "<fifo>";
      } else {
        found[name] = readFile(entry.path());
      }
    }
    return found;
  };
  const mode_t previousMask = ::umask(027);
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (entry.path().filename() != "bin") fs::remove_all(entry.path());
    }
    tc.prepare(dir);
    workWindow();
    resetRunState();
    runState().descriptionLines[1] = "A LINE";
    device.keyAfter(1000, Key::character(' '));
    const int status = runUntilEnd([] { writeDescriptionFile(); });
    if (tc.message.empty()) {
      EXPECT_EQ(status, -1);
      // A new file: the user's umask, not the mode of what it replaced.
      EXPECT_EQ(fs::status(dir / "FILE_ID.DIZ").permissions(), fs::perms(0640));
    } else {
      EXPECT_EQ(status, kExitFailure);
      EXPECT_EQ(text(13, 1, static_cast<int>(tc.message.size())), tc.message);
      EXPECT_EQ(text(14, 1, 31), "Hit any key to return to system");
    }
    EXPECT_EQ(contents(), tc.after);
  }
  ::umask(previousMask);
}

}  // namespace
}  // namespace okq
