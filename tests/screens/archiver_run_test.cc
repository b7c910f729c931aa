// The archiver run: the command line the shell receives, the progress line,
// and what a failing archiver leaves for the report.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "headless_fixture.hh"
#include "screens/output/archiver_run.hh"

namespace okq {
namespace {

namespace fs = std::filesystem;
using testkit::cellsAre;
using testkit::readFile;

// Each test works in a directory of its own, with a recording archiver first on PATH.
class OutputTest : public testkit::HeadlessTest {
 protected:
  OutputTest() {
    // The recording archiver writes each argument it receives, NUL-terminated.
    scratch.writeArchiver("for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"" + (dir / "args").string() +
                          "\"\nexit ${PKZIP_STATUS:-0}\n");
  }
  ~OutputTest() override { ::unsetenv("PKZIP_STATUS"); }
  std::vector<std::string> recordedArguments() const {
    std::vector<std::string> args;
    const std::string raw = readFile(dir / "args");
    size_t start = 0;
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '\0') {
        args.push_back(raw.substr(start, i - start));
        start = i + 1;
      }
    }
    return args;
  }
  void workWindow() {
    console.setTextWindow(12, 24);
    console.setColor(0, 7);
    console.clearWindow();
  }

  testkit::ArchiverScratchDirectory scratch{
      "okq_out_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())};
  const fs::path& dir = scratch.path();
};

TEST_F(OutputTest, TheShellHandsTheArchiverTheNameAsOneLiteralArgument) {
  // Each name but the first holds something a shell or an option parser could treat specially:
  // backslashes, blanks, separators, redirections, substitutions, quotes, wildcards or a leading
  // dash.
  const std::string names[] = {
      "TOOLS.ZIP",        "C:\\FILES\\TOOLS.ZIP", "MY FILES.ZIP", "A;TOUCH HACKED",  "A&TOUCH HACKED",
      "A|TOUCH HACKED",   "A<B",                  "A>HACKED",     "$(TOUCH HACKED)", "`TOUCH HACKED`",
      "IT'S.ZIP",         "SAY \"HI\".ZIP",       "*.ZIP",        "?.ZIP",           "-R",
      "${HOME}",          "A\\$B",
  };
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    workWindow();
    runState().archiveName = name;
    runArchiver();
    // Comparing the whole vector also catches a name that was split at a blank, expanded, or
    // dropped.
    EXPECT_EQ(recordedArguments(), (std::vector<std::string>{"-M", name, "FILE_ID.DIZ"}));
    EXPECT_FALSE(fs::exists(dir / "HACKED"));
    EXPECT_FALSE(fs::exists(dir / "B"));
    EXPECT_FALSE(runState().archiverFailed);
  }
  // The device's host keeps the command of every run, so back() is the last name and front() the
  // first. Element 2 is the command line itself: single quotes keep both the backslash and the
  // dollar literal, and a plain name gets no quotes.
  EXPECT_EQ(device.host().children().back()[2], "PKZIP -M 'A\\$B' FILE_ID.DIZ > /dev/null");
  EXPECT_EQ(device.host().children().front()[2], "PKZIP -M TOOLS.ZIP FILE_ID.DIZ > /dev/null");
}

// Under COMSPEC a plain name goes in as typed, so that the line is the three
// pieces joined; the line ends in the null device of the shell's family.
TEST(ArchiverCommand, UnderComspecAPlainNameGoesInAsTypedAndTheNullDeviceIsTheFamilysOwn) {
  // An empty command means that the name cannot be written literally for that shell.
  struct Case {
    Shell shell;
    std::string name;
    std::optional<std::string> command;
  };
  const Shell linuxComspec{"/opt/dos/command.com"};
  // The second field selects the Windows family, where a backslash needs no quotes and the null
  // device is nul.
  const Shell windowsCmd{"C:\\Windows\\System32\\cmd.exe", true};
  const Case cases[] = {
      {linuxComspec, "TOOLS.ZIP", "PKZIP -M TOOLS.ZIP FILE_ID.DIZ > /dev/null"},
      {linuxComspec, "C:\\FILES\\TOOLS.ZIP", "PKZIP -M \"C:\\FILES\\TOOLS.ZIP\" FILE_ID.DIZ > /dev/null"},
      {linuxComspec, "MY FILES.ZIP", "PKZIP -M \"MY FILES.ZIP\" FILE_ID.DIZ > /dev/null"},
      {linuxComspec, "A\"B.ZIP", std::nullopt},
      {linuxComspec, "$HOME.ZIP", std::nullopt},
      {windowsCmd, "TOOLS.ZIP", "PKZIP -M TOOLS.ZIP FILE_ID.DIZ > nul"},
      {windowsCmd, "C:\\FILES\\TOOLS.ZIP", "PKZIP -M C:\\FILES\\TOOLS.ZIP FILE_ID.DIZ > nul"},
      {windowsCmd, "MY FILES.ZIP", "PKZIP -M \"MY FILES.ZIP\" FILE_ID.DIZ > nul"},
      {windowsCmd, "A\"B.ZIP", std::nullopt},
  };
  // archiverCommandFor is given only the name, so the shell reaches it through the installed
  // console; each case therefore installs one of its own.
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.shell.comspec + " " + tc.name);
    HeadlessDevice device;
    device.host().commandShell = tc.shell;
    Console console(device.host(), device);
    ConsoleInstall install(console);
    EXPECT_EQ(archiverCommandFor(tc.name), tc.command);
  }
}

// A COMSPEC that hands its line to a POSIX shell: the archiver's output goes
// to the null device, and a file named nul in the current directory, which
// "> nul" would have cut and filled with that output, stays as it was.
TEST_F(OutputTest, UnderAPosixFamilyComspecAFileNamedNulIsLeftAlone) {
  const fs::path comspec = dir / "bin" / "comspec";
  std::ofstream(comspec) << "#!/bin/sh\n[ \"$1\" = /C ] || exit 99\nexec /bin/sh -c \"$2\"\n";
  fs::permissions(comspec, fs::perms::owner_all);
  scratch.writeArchiver("echo 'PKZIP: adding FILE_ID.DIZ'\nprintf '%s|' \"$@\" > args\n");
  std::ofstream(dir / "nul") << "IMPORTANT USER DATA\n";
  HeadlessDevice shellDevice;
  shellDevice.host().commandShell = Shell{comspec.string()};
  Console shellConsole(shellDevice.host(), shellDevice);
  ConsoleInstall shellInstall(shellConsole);
  shellConsole.setTextWindow(12, 24);
  runState().archiveName = "TOOLS.ZIP";
  runArchiver();
  EXPECT_EQ(readFile(dir / "args"), "-M|TOOLS.ZIP|FILE_ID.DIZ|");
  EXPECT_EQ(readFile(dir / "nul"), "IMPORTANT USER DATA\n");
  EXPECT_FALSE(runState().archiverFailed);
}

TEST_F(OutputTest, ANameWithNoLiteralFormIsNeverRun) {
  HeadlessDevice dosDevice;
  // A stub in place of a real shell: a command that was wrongly let through would be listed in
  // children() but start nothing.
  dosDevice.host().childRunner = [](const std::vector<std::string>&) { return ChildResult{}; };
  dosDevice.host().commandShell = Shell{"/opt/dos/command.com"};
  Console dos(dosDevice.host(), dosDevice);
  ConsoleInstall dosInstall(dos);
  dos.setTextWindow(12, 24);
  runState().archiveName = "A\"&DEL *.*";
  dosDevice.keyAt(0, Key::character(' '));
  EXPECT_EQ(runUntilEnd([] { runArchiver(); }), kExitFailure);
  EXPECT_TRUE(dosDevice.host().children().empty());
}

TEST_F(OutputTest, ProgressLineIsCentredInItsFourColours) {
  struct Case {
    int nameLength, column;
  };
  // The text is 22 + n columns wide and starts at 40 less half that width, a half going to the
  // even column: n = 11 gives 40 - 16.5 = 23.5, so 24; n = 13 gives 22.5, so 22; n = 56 gives 1.
  for (const Case tc : {Case{11, 24}, Case{13, 22}, Case{56, 1}, Case{1, 28}, Case{16, 21}}) {
    SCOPED_TRACE(tc.nameLength);
    workWindow();
    const std::string name(static_cast<size_t>(tc.nameLength), 'N');
    runState().archiveName = name;
    runArchiver();
    const int c = tc.column;
    EXPECT_EQ(text(15, c, c + 21 + tc.nameLength), "Adding FILE_ID.DIZ to " + name);
    EXPECT_TRUE(cellsAre(console.screen(), 15, c, c + 6, 0, 7));
    // Twelve cells, not eleven: the blank after FILE_ID.DIZ has its colour too.
    EXPECT_TRUE(cellsAre(console.screen(), 15, c + 7, c + 18, 1, 7));
    EXPECT_TRUE(cellsAre(console.screen(), 15, c + 19, c + 21, 0, 7));
    EXPECT_TRUE(cellsAre(console.screen(), 15, c + 22, c + 21 + tc.nameLength, 4, 7));
    if (c > 1) {
      EXPECT_EQ(text(15, 1, c - 1), std::string(static_cast<size_t>(c - 1), ' '));
    }
    EXPECT_EQ(console.screen().cursorRow(), 16);
    EXPECT_EQ(console.screen().cursorColumn(), 1);
  }
}

// The width is 22 + 204 = 226, so centring would give a column below 1. The name fills rows 16 and
// 17 and 44 columns of row 18: 80 + 80 + 44 = 204.
TEST_F(OutputTest, AnOverLongProgressLineStartsAtColumnOneAndWraps) {
  workWindow();
  const std::string name = std::string(200, 'X') + ".ZIP";
  runState().archiveName = name;
  runArchiver();
  EXPECT_EQ(text(15, 1, 22), "Adding FILE_ID.DIZ to ");
  // The name does not fit the rest of row 15: it starts on row 16 and wraps on.
  EXPECT_EQ(text(16) + text(17) + text(18, 1, 44), name);
  EXPECT_EQ(recordedArguments()[1], name);  // the command is run whole
}

TEST_F(OutputTest, TheWorkWindowIsClearedAndTheTitleRowsKept) {
  console.setTextWindow(1, 25);
  console.setColor(15, 1);
  console.clearWindow();
  workWindow();
  // Leaves text and a colour pair that the run must not carry over: row 20 has to come out blank,
  // in 0 on 7.
  console.setColor(9, 3);
  console.locate(20, 5);
  console.printText("editor remains", false);
  console.setTextWindow(12, 24);
  runState().archiveName = "A.ZIP";
  runArchiver();
  EXPECT_TRUE(cellsAre(console.screen(), 11, 1, 80, 15, 1, false, ' '));
  for (int row : {12, 14, 16, 20, 24, 25}) EXPECT_TRUE(cellsAre(console.screen(), row, 1, 80, 0, 7, false, ' '));
}

TEST_F(OutputTest, AFailingOrMissingArchiverIsRecorded) {
  workWindow();
  runState().archiveName = "A.ZIP";
  ::setenv("PKZIP_STATUS", "3", 1);
  runArchiver();
  EXPECT_TRUE(runState().archiverFailed);
  ::setenv("PATH", "/nonexistent", 1);
  // Reset by hand, or the flag from the first run would satisfy the check after the second.
  runState().archiverFailed = false;
  runArchiver();
  EXPECT_TRUE(runState().archiverFailed);  // the shell's 127
}

}  // namespace
}  // namespace okq
