// Windows too small and resized, pastes and broken input, keys left unread, and a description
// file that cannot be written.
#include <gtest/gtest.h>

#include "e2e/robustness_support.hh"

namespace okq::e2e {
namespace {

using namespace robust;  // NOLINT(google-build-using-namespace)
namespace fs = std::filesystem;

// --- window size ---------------------------------------------------------------------------------------

struct Snapshot {
  std::vector<Cell> cells;
  int rows = 0;
  int cols = 0;
};

Snapshot snapshot(const PtySession& s) {
  Snapshot shot{{}, s.rows(), s.cols()};
  for (int row = 1; row <= shot.rows; ++row) {
    for (int col = 1; col <= shot.cols; ++col) shot.cells.push_back(s.cell(row, col));
  }
  return shot;
}

bool sameCell(const Cell& a, const Cell& b) {
  auto same = [](const CellColor& x, const CellColor& y) {
    return x.isDefault == y.isDefault && x.index == y.index && x.red == y.red && x.green == y.green &&
           x.blue == y.blue;
  };
  return a.text == b.text && same(a.fg, b.fg) && same(a.bg, b.bg) && a.bold == b.bold && a.blink == b.blink &&
         a.reverse == b.reverse;
}

// Cells that differ from the snapshot, except those the caller expects to have changed.
std::string differences(const PtySession& s, const Snapshot& before,
                        const std::function<bool(int, int)>& expectedToChange) {
  std::ostringstream out;
  int count = 0;
  for (int row = 1; row <= before.rows; ++row) {
    for (int col = 1; col <= before.cols; ++col) {
      if (expectedToChange(row, col)) continue;
      const Cell& was = before.cells[static_cast<size_t>((row - 1) * before.cols + col - 1)];
      if (sameCell(was, s.cell(row, col))) continue;
      if (++count <= 8) out << "row " << row << " col " << col << " changed\n";
    }
  }
  if (count > 8) out << "and " << count - 8 << " more\n";
  return out.str();
}

// The row that holds the notice, or 0; the notice is centred on it.
int noticeRow(const PtySession& s) {
  for (int row = 1; row <= s.rows(); ++row) {
    if (s.rowText(row).find("Please make this window at least 80 x 24") != std::string::npos) return row;
  }
  return 0;
}

// The whole notice, the window's size included.
bool noticeShows(const PtySession& s, const std::string& size) {
  return noticeRow(s) != 0 && s.screenText().find("(it is now " + size + ")") != std::string::npos;
}

bool centredOnItsRow(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  const size_t last = text.find_last_not_of(' ');
  if (first == std::string::npos) return false;
  const long left = static_cast<long>(first);
  const long right = static_cast<long>(text.size() - 1 - last);
  return std::abs(left - right) <= 1;
}

TEST(Robustness, ShrunkTo70x20ItAsksForMoreAndBackTo80x25TheScreenReturnsAsTheModelHoldsIt) {
  TempDir dir{"okquill-robust"};
  PtySession s;
  s.start(programIn(dir.path()));
  ASSERT_TRUE(waitForPrompt(s)) << s.screenText();
  s.type("ab");
  ASSERT_TRUE(waitForField(s, U"ab")) << s.screenText();
  const Snapshot before = snapshot(s);

  s.resize(20, 70);
  ASSERT_TRUE(s.waitFor([](const PtySession& p) { return noticeShows(p, "70 x 20"); })) << s.screenText();
  const int row = noticeRow(s);
  EXPECT_LE(std::abs((row - 1) - (20 - row - 1)), 1) << "the notice is not in the middle rows\n" << s.screenText();
  EXPECT_TRUE(centredOnItsRow(s.rowText(row))) << s.rowText(row);
  EXPECT_TRUE(centredOnItsRow(s.rowText(row + 1))) << s.rowText(row + 1);
  EXPECT_FALSE(s.screenText().find("Path & Name") != std::string::npos) << s.screenText();

  // Typed while the notice shows: still taken, in order.
  s.type("cd");
  s.resize(25, 80);
  ASSERT_TRUE(waitForField(s, U"abcd")) << s.screenText();
  // Besides the two letters typed, only the banner's heading may differ: it blinks.
  auto changes = [](int r, int c) { return (r == 16 && (c == 38 || c == 39)) || (r == 1 && c >= 32 && c <= 47); };
  EXPECT_EQ(settled(s, [&](const PtySession& p) { return differences(p, before, changes); }), "")
      << s.screenText();
  EXPECT_EQ(spanMismatches(s, {{16, 36, U"abcd", 0, 3}, {15, 14, kPrompt, 0, 7}, {11, 10, kHelpText, 15, 1}},
                           Depth::Palette256),
            "")
      << s.screenText();

  s.type(kKeyEnter);
  ASSERT_TRUE(waitForEditor(s)) << s.screenText();
  EXPECT_TRUE(shows(s, 12, 38, U"ABCD")) << s.screenText();
  s.sendSignal(SIGTERM);
  ASSERT_TRUE(s.waitExit(5s).ended);
  expectModesAsAtStart(s, "after the end");
}

TEST(Robustness, StartedTooSmallItWaitsBehindTheNoticeAndAt80x24ShowsAllButRow25) {
  TempDir dir{"okquill-robust"};
  PtySession s;
  s.start(programIn(dir.path(), {}, 24, 79));
  ASSERT_TRUE(s.waitFor([](const PtySession& p) { return noticeShows(p, "79 x 24"); }, 10s)) << s.screenText();
  EXPECT_FALSE(s.screenContains("Path & Name")) << s.screenText();

  s.resize(24, 80);
  ASSERT_TRUE(waitForPrompt(s)) << s.screenText();
  EXPECT_EQ(noticeRow(s), 0) << s.screenText();
  EXPECT_EQ(settled(s, [](const PtySession& p) {
              return spanMismatches(p, promptScreenSpans(), Depth::Palette256);
            }),
            "")
      << s.screenText();
  s.type(kKeyEnter);
  const ExitStatus status = s.waitExit(5s);
  ASSERT_TRUE(status.ended);
  EXPECT_EQ(status.code, 0);
  expectModesAsAtStart(s, "after the end");
}

// --- input ---------------------------------------------------------------------------------------------

TEST(Robustness, APasteOfFiveKilobytesIsTakenKeyByKeyInOrderByThePromptAndTheEditor) {
  TempDir dir{"okquill-robust"};
  writeMembers(dir.path() / "paste.zip", {{"README", "first\r\n"}});
  PtySession s;
  s.start(programIn(dir.path()));
  ASSERT_TRUE(waitForPrompt(s)) << s.screenText();

  // The prompt keeps 255 characters: a name that is exactly 255 long, then more that rings the bell.
  std::string kept;
  for (int i = 0; i < 123; ++i) kept += "./";
  kept += "paste.zip";
  ASSERT_EQ(kept.size(), 255u);
  const std::string overflow(5000 - kept.size(), 'y');
  s.markOutput();
  s.type(kept + overflow + kKeyEnter, 10s);
  ASSERT_TRUE(waitForEditor(s)) << s.screenText();
  EXPECT_TRUE(eventually(s, [&] { return s.outputSinceMark().find('\a') != std::string::npos; }, 2s))
      << "no bell for the characters past 255";

  // 850 words of five characters and a blank; six fit on a field row, the 41st character wraps.
  std::string paste;
  for (int i = 1; i <= 850; ++i) {
    char word[8];
    std::snprintf(word, sizeof word, "W%04d ", i);
    paste += word;
  }
  s.type(paste, 10s);
  ASSERT_TRUE(waitForClosingScreen(s)) << s.screenText();

  // A wrap that starts on the eighth row ends the editor: seven lines of six words each.
  std::string description;
  for (int line = 0; line < 7; ++line) description += paste.substr(static_cast<size_t>(line) * 36, 36) + "\r\n";
  std::string error;
  const Members members = readMembers(dir.path() / "paste.zip", error);
  EXPECT_EQ(error, "");
  EXPECT_EQ(members, (Members{{"FILE_ID.DIZ", description}, {"README", "first\r\n"}}));
  EXPECT_EQ(dir.names(), std::vector<std::string>{"paste.zip"});

  s.sendSignal(SIGTERM);
  const ExitStatus status = s.waitExit(5s);
  ASSERT_TRUE(status.ended);
  EXPECT_EQ(status.code, 128 + SIGTERM);
}

// Type-ahead in one write: the F1 re-does the line it was typed on, at its place among the keys.
TEST(Robustness, AnF1InOneWriteWithOtherKeysRedoesTheLineItWasTypedOn) {
  TempDir dir{"okquill-robust"};
  writeMembers(dir.path() / "burst.zip", {{"README", "first\r\n"}});
  PtySession s;
  s.start(programIn(dir.path()));
  ASSERT_TRUE(waitForPrompt(s)) << s.screenText();
  s.type("burst.zip" + std::string(kKeyEnter));
  ASSERT_TRUE(waitForEditor(s)) << s.screenText();
  s.type(std::string("KEEP") + kKeyEnter + "DROP" + kKeyF1 + "NEW" + kKeyTab);
  ASSERT_TRUE(waitForClosingScreen(s)) << s.screenText();
  std::string error;
  const Members members = readMembers(dir.path() / "burst.zip", error);
  EXPECT_EQ(error, "");
  EXPECT_EQ(members, (Members{{"FILE_ID.DIZ", "KEEP\r\nNEW\r\n"}, {"README", "first\r\n"}}));
  s.sendSignal(SIGTERM);
  EXPECT_TRUE(s.waitExit(5s).ended);
}

TEST(Robustness, InvalidUtf8LeavesNoTraceInTheNameOrTheDescription) {
  TempDir dir{"okquill-robust"};
  writeMembers(dir.path() / "tools.zip", {{"TOOL.EXE", "MZ"}});
  PtySession s;
  s.start(programIn(dir.path()));
  ASSERT_TRUE(waitForPrompt(s)) << s.screenText();
  // An impossible byte, a sequence cut off by a letter, a surrogate, an overlong slash, a stray
  // continuation byte: each goes, and no letter around it goes with it.
  s.type("t\xffo\xe2\x82o\xed\xa0\x80l\xc0\xafs\x80.zip");
  ASSERT_TRUE(waitForField(s, U"tools.zip")) << s.screenText();
  s.type(kKeyEnter);
  ASSERT_TRUE(waitForEditor(s)) << s.screenText();
  s.type("CAF\xc3\xa9\xff\xfe!" + std::string(kKeyTab));
  ASSERT_TRUE(waitForClosingScreen(s)) << s.screenText();

  std::string error;
  const Members members = readMembers(dir.path() / "tools.zip", error);
  EXPECT_EQ(error, "");
  EXPECT_EQ(members, (Members{{"FILE_ID.DIZ", "CAF\x82!\r\n"}, {"TOOL.EXE", "MZ"}}));
  s.sendSignal(SIGTERM);
  ASSERT_TRUE(s.waitExit(5s).ended);
}

TEST(Robustness, KeysLeftUnreadAtTheEndNeverReachTheShell) {
  TempDir dir{"okquill-robust"};
  fs::create_directory(dir.path() / "work");
  writeMembers(dir.path() / "work" / "tools.zip", {{"TOOL.EXE", "MZ"}});
  ArchiverGate gate(dir.path());
  PtySession s;
  s.start(programIn(dir.path() / "work", gate.env()));
  ASSERT_TRUE(waitForPrompt(s)) << s.screenText();
  s.type("tools.zip" + std::string(kKeyEnter));
  ASSERT_TRUE(waitForEditor(s)) << s.screenText();
  s.type("HI" + std::string(kKeyTab));
  ASSERT_TRUE(eventually(s, [&] { return gate.started(); })) << s.screenText();
  SlaveTerminal slave(s.pid());

  // Typed while the archiver runs, so the program has not read it when SIGTERM ends the run.
  s.type("echo LEFTOVER" + std::string(kKeyEnter));
  s.sendSignal(SIGTERM);
  gate.open();
  const ExitStatus status = s.waitExit(10s);
  ASSERT_TRUE(status.ended) << s.screenText();
  EXPECT_EQ(status.code, 128 + SIGTERM);
  expectModesAsAtStart(s, "after SIGTERM");
  EXPECT_EQ(slave.unread(), "");
}


// --- a description file that cannot be written ------------------------------------------------------

// The program in `cwd`, run through `runAs` (words that make it another user's run) when it has any;
// the archiver on PATH is then a copy of it that the other user can reach.
PtyOptions programAs(const fs::path& cwd, const std::vector<std::string>& runAs) {
  if (runAs.empty()) return programIn(cwd);
  const fs::path archiver = testkit::reachableCopy(fs::path(OKQ_BUILD_DIR) / "PKZIP");
  PtyOptions options = programIn(cwd, {"PATH=" + archiver.parent_path().string() + ":/usr/bin:/bin"});
  options.argv.insert(options.argv.begin(), runAs.begin(), runAs.end());
  return options;
}

// Runs to the end of the editor in `work`, where FILE_ID.DIZ cannot be written, and checks the fatal
// report, that nothing else changed, and the terminal after the key that ends it.
void expectFatalReportAndNothingChanged(const fs::path& work, const std::string& message,
                                        const std::vector<std::string>& namesAfter,
                                        const std::vector<std::string>& runAs = {}) {
  const std::string archiveBefore = readFile(work / "tools.zip");
  PtySession s;
  s.start(programAs(work, runAs));
  ASSERT_TRUE(waitForPrompt(s)) << message << "\n" << s.screenText();
  s.type("tools.zip" + std::string(kKeyEnter));
  ASSERT_TRUE(waitForEditor(s)) << s.screenText();
  s.type("HELLO" + std::string(kKeyTab));
  ASSERT_TRUE(s.waitForText("Hit any key to return to system")) << message << "\n" << s.screenText();
  EXPECT_TRUE(s.screenContains(message)) << message << "\n" << s.screenText();
  EXPECT_FALSE(s.screenContains("Adding")) << "the archiver was run after: " << message;
  EXPECT_EQ(readFile(work / "tools.zip"), archiveBefore) << message;
  EXPECT_EQ(namesIn(work), namesAfter) << message;
  s.type("x");
  const ExitStatus status = s.waitExit(5s);
  ASSERT_TRUE(status.ended) << message;
  EXPECT_EQ(status.code, 1) << message;
  expectModesAsAtStart(s, message);
}

// Nothing is written through what another user left at the name: a directory, or a link to a device
// that would swallow the description.
TEST(Robustness, ADirectoryOrALinkAtTheDescriptionFilesNameIsRefused) {
  {
    TempDir dir{"okquill-robust"};
    writeMembers(dir.path() / "tools.zip", {{"TOOL.EXE", "MZ"}});
    fs::create_directory(dir.path() / "FILE_ID.DIZ");
    expectFatalReportAndNothingChanged(dir.path(), "Path/File access error", {"FILE_ID.DIZ", "tools.zip"});
    EXPECT_TRUE(fs::is_empty(dir.path() / "FILE_ID.DIZ"));
  }
  {
    TempDir dir{"okquill-robust"};
    writeMembers(dir.path() / "tools.zip", {{"TOOL.EXE", "MZ"}});
    fs::create_symlink("/dev/full", dir.path() / "FILE_ID.DIZ");
    expectFatalReportAndNothingChanged(dir.path(), "Path/File access error", {"FILE_ID.DIZ", "tools.zip"});
    EXPECT_EQ(fs::read_symlink(dir.path() / "FILE_ID.DIZ"), "/dev/full");
  }
}

// Root may write a read-only file and create one in a read-only directory, so such runs are made as
// an ordinary user: the words to put before the program, nothing when that cannot be done.
std::optional<std::vector<std::string>> ordinaryUser() {
  if (::geteuid() != 0) return std::vector<std::string>{};
  if (std::system("setpriv --version >/dev/null 2>&1") != 0) return std::nullopt;
  return std::vector<std::string>{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
}

TEST(Robustness, AReadOnlyDescriptionFileIsReportedAsPermissionDeniedAndKept) {
  const std::optional<std::vector<std::string>> runAs = ordinaryUser();
  if (!runAs) GTEST_SKIP() << "needs setpriv";
  TempDir dir{"okquill-robust"};
  writeMembers(dir.path() / "tools.zip", {{"TOOL.EXE", "MZ"}});
  writeFile(dir.path() / "FILE_ID.DIZ", "KEEP ME\r\n");
  fs::permissions(dir.path(), fs::perms(0777));  // the user could replace the file by a rename
  fs::permissions(dir.path() / "FILE_ID.DIZ", fs::perms(0444));
  expectFatalReportAndNothingChanged(dir.path(), "Permission denied", {"FILE_ID.DIZ", "tools.zip"}, *runAs);
  EXPECT_EQ(readFile(dir.path() / "FILE_ID.DIZ"), "KEEP ME\r\n");
}

// A directory the user may not write, holding a FILE_ID.DIZ the user may: the file is written in place
// (there is no new file to rename), unless another hard link shares it, whose text would change too.
TEST(Robustness, AWritableDescriptionFileInADirectoryTheUserMayNotWriteIsWrittenInPlaceUnlessItHasASecondLink) {
  const std::optional<std::vector<std::string>> runAs = ordinaryUser();
  if (!runAs) GTEST_SKIP() << "needs setpriv";
  TempDir dir{"okquill-robust"};
  fs::permissions(dir.path(), fs::perms(0755));
  const fs::path shut = dir.path() / "shut";
  const fs::path open = dir.path() / "W";  // the archive's, writable: the name goes in upper case
  fs::create_directory(shut);
  fs::create_directory(open);
  fs::permissions(open, fs::perms(0777));
  writeMembers(open / "TOOLS.ZIP", {{"TOOL.EXE", "MZ"}});
  fs::permissions(open / "TOOLS.ZIP", fs::perms(0666));
  writeMembers(shut / "tools.zip", {{"TOOL.EXE", "MZ"}});
  writeFile(shut / "FILE_ID.DIZ", "EARLIER TEXT, LONGER THAN THE NEW\r\n");
  fs::permissions(shut / "FILE_ID.DIZ", fs::perms(0646));
  fs::permissions(shut, fs::perms(0555));
  struct stat before {};
  ASSERT_EQ(::stat((shut / "FILE_ID.DIZ").c_str(), &before), 0);

  PtySession s;
  s.start(programAs(shut, *runAs));
  ASSERT_TRUE(waitForPrompt(s)) << s.screenText();
  s.type("../w/tools.zip" + std::string(kKeyEnter));
  ASSERT_TRUE(waitForEditor(s)) << s.screenText();
  s.type("HELLO" + std::string(kKeyTab));
  ASSERT_TRUE(waitForClosingScreen(s)) << s.screenText();
  const ExitStatus status = s.waitExit(20s);
  ASSERT_TRUE(status.ended) << s.screenText();
  // The archiver stored it but may not remove it from the directory (its status 3): a failed run.
  EXPECT_EQ(status.code, 1) << s.screenText();
  EXPECT_TRUE(s.screenContains("FILE_ID.DIZ was added to ../W/TOOLS.ZIP but could not be removed")) << s.screenText();
  std::string error;
  EXPECT_EQ(readMembers(open / "TOOLS.ZIP", error), (Members{{"FILE_ID.DIZ", "HELLO\r\n"}, {"TOOL.EXE", "MZ"}}));
  EXPECT_EQ(error, "");
  struct stat after {};
  ASSERT_EQ(::stat((shut / "FILE_ID.DIZ").c_str(), &after), 0);
  EXPECT_EQ(readFile(shut / "FILE_ID.DIZ"), "HELLO\r\n");
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode & 07777, 0646u);
  EXPECT_EQ(namesIn(shut), (std::vector<std::string>{"FILE_ID.DIZ", "tools.zip"}));

  // A second name for the file: refused, and both names keep the earlier text.
  fs::permissions(shut, fs::perms(0755));
  fs::create_hard_link(shut / "FILE_ID.DIZ", shut / "OTHER.TXT");
  fs::permissions(shut, fs::perms(0555));
  expectFatalReportAndNothingChanged(shut, "Permission denied", {"FILE_ID.DIZ", "OTHER.TXT", "tools.zip"}, *runAs);
  EXPECT_EQ(readFile(shut / "FILE_ID.DIZ"), "HELLO\r\n");
  fs::permissions(shut, fs::perms(0755));  // for the clean-up
}

TEST(Robustness, AReadOnlyFileSystemIsReportedAsPermissionDenied) {
  TempDir dir{"okquill-robust"};
  Mount disk(dir.path() / "ro", "size=1m");
  if (!disk.mounted()) GTEST_SKIP() << "needs root and permission to mount a tmpfs";
  writeMembers(dir.path() / "ro" / "tools.zip", {{"TOOL.EXE", "MZ"}});
  ASSERT_TRUE(disk.makeReadOnly());
  expectFatalReportAndNothingChanged(dir.path() / "ro", "Permission denied", {"tools.zip"});
}

TEST(Robustness, AFullDiskIsReportedAsDiskFull) {
  TempDir dir{"okquill-robust"};
  Mount disk(dir.path() / "small", "size=64k");
  if (!disk.mounted()) GTEST_SKIP() << "needs root and permission to mount a tmpfs";
  const fs::path work = dir.path() / "small";
  writeMembers(work / "tools.zip", {{"TOOL.EXE", "MZ"}});
  {
    // Whatever room is left goes to a filler file.
    const int fd = ::open((work / "filler").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    while (::write(fd, block.data(), 1) > 0) {
    }
    ::close(fd);
  }
  // The new file is made (its entry costs no data) but nothing can go into it; it goes again.
  expectFatalReportAndNothingChanged(work, "Disk full", {"filler", "tools.zip"});
}


}  // namespace
}  // namespace okq::e2e
