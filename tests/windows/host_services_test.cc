// The Windows host services on the real Win32 calls (run under wine by the
// test run): the text file's new-file-and-move, the shell's command line
// passed through as it was made, the child's standard error kept, and the
// quoting of names for cmd.exe, and a child's output read for the console.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console/shell.hh"
#include "file_failure_print.hh"
#include "headless_fixture.hh"
#include "hosts/windows/child_process_win32.hh"
#include "hosts/windows/text_file_win32.hh"
#include "hosts/windows/wide_text_win32.hh"
#include "hosts/windows/windows_host.hh"
#include "windows/scratch_directory.hh"

namespace okq {
namespace {

namespace fs = std::filesystem;
using okq::testkit::readFile;
using okq::testkit::runHeadlessChild;

class WindowsHostTest : public okq::testkit::ScratchDirectoryTest {
 protected:
  WindowsHostTest() : ScratchDirectoryTest("okq_win") {}
};

TEST_F(WindowsHostTest, TextFileReplacesTheNameOnlyWhenClosed) {
  std::ofstream("FILE_ID.DIZ", std::ios::binary) << "old description\r\n";
  TextFile file;
  ASSERT_EQ(file.open("FILE_ID.DIZ"), std::nullopt);
  ASSERT_EQ(file.writeLine("first"), std::nullopt);
  ASSERT_EQ(file.writeLine(""), std::nullopt);
  // Until the close, the name holds what it held.
  EXPECT_EQ(readFile("FILE_ID.DIZ"), "old description\r\n");
  ASSERT_EQ(file.close(), std::nullopt);
  EXPECT_EQ(readFile("FILE_ID.DIZ"), "first\r\n\r\n");
  EXPECT_EQ(names(), std::vector<std::string>{"FILE_ID.DIZ"});  // no new file left beside it
}

TEST_F(WindowsHostTest, TextFileGivenUpOrNeverClosedLeavesTheNameAsItWas) {
  {
    TextFile file;
    ASSERT_EQ(file.open("FILE_ID.DIZ"), std::nullopt);
    ASSERT_EQ(file.writeLine("half a description"), std::nullopt);
  }
  EXPECT_TRUE(names().empty());
  std::ofstream("FILE_ID.DIZ", std::ios::binary) << "kept\r\n";
  auto file = WindowsFiles().newOutputFile();
  ASSERT_EQ(file->open("FILE_ID.DIZ"), std::nullopt);
  ASSERT_EQ(file->writeLine("never put in place"), std::nullopt);
  file->abandon();
  EXPECT_EQ(file->writeLine("after"), FileFailure::kBadFileNumber);
  EXPECT_EQ(readFile("FILE_ID.DIZ"), "kept\r\n");
  EXPECT_EQ(names(), std::vector<std::string>{"FILE_ID.DIZ"});
}

TEST_F(WindowsHostTest, TextFileRefusesADirectoryAtTheNameAndAMissingFolder) {
  fs::create_directory("FILE_ID.DIZ");
  TextFile file;
  EXPECT_EQ(file.open("FILE_ID.DIZ"), FileFailure::kAccessError);
  EXPECT_EQ(file.open("NO_SUCH_DIR\\FILE_ID.DIZ"), FileFailure::kPathNotFound);
  EXPECT_FALSE(file.isOpen());
  EXPECT_EQ(names(), std::vector<std::string>{"FILE_ID.DIZ"});
  EXPECT_TRUE(WindowsFiles().exists("FILE_ID.DIZ"));
  EXPECT_FALSE(WindowsFiles().exists("NO_SUCH.ZIP"));
}

TEST_F(WindowsHostTest, TextFileRefusesASymbolicLinkAtTheName) {
  std::ofstream("TARGET.TXT", std::ios::binary) << "kept\r\n";
  // Wine 8 reports success and makes nothing; real Windows needs developer
  // mode or the privilege for it. Where no link is there, this cannot be shown.
  const BOOL made = CreateSymbolicLinkW(L"FILE_ID.DIZ", L"TARGET.TXT", SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
  const DWORD attributes = GetFileAttributesW(L"FILE_ID.DIZ");
  if (!made || attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    GTEST_SKIP() << "this host made no symbolic link";
  }
  TextFile file;
  EXPECT_EQ(file.open("FILE_ID.DIZ"), FileFailure::kAccessError);
  EXPECT_EQ(readFile("TARGET.TXT"), "kept\r\n");
}

// On the PC a read-only file cannot be replaced, and here it is not either:
// it is refused at the open, and the name keeps it with nothing beside.
TEST_F(WindowsHostTest, TextFileRefusesAReadOnlyFileAtTheNameAsPermissionDenied) {
  std::ofstream("FILE_ID.DIZ", std::ios::binary) << "kept\r\n";
  ASSERT_NE(SetFileAttributesW(L"FILE_ID.DIZ", FILE_ATTRIBUTE_READONLY), 0);
  TextFile file;
  EXPECT_EQ(file.open("FILE_ID.DIZ"), FileFailure::kAccessDenied);
  EXPECT_FALSE(file.isOpen());
  EXPECT_EQ(readFile("FILE_ID.DIZ"), "kept\r\n");
  EXPECT_EQ(names(), std::vector<std::string>{"FILE_ID.DIZ"});
  SetFileAttributesW(L"FILE_ID.DIZ", FILE_ATTRIBUTE_NORMAL);  // for the clean-up
}

// Another run opens the same mutex and finds it owned while the hold lives;
// the mutex is named after the directory itself, whatever the spelling.
TEST_F(WindowsHostTest, TheCurrentDirectoryIsHeldAgainstOtherRunsUntilTheHoldGoes) {
  fs::create_directory("Sub");
  const std::wstring name = WindowsFiles::currentDirectoryHoldName();
  ASSERT_FALSE(name.empty());
  fs::current_path("Sub");
  const std::wstring other = WindowsFiles::currentDirectoryHoldName();
  fs::current_path("..\\SUB\\..");
  EXPECT_NE(other, name);
  EXPECT_EQ(WindowsFiles::currentDirectoryHoldName(), name);

  // Whether another thread (a mutex is its owning thread's) could take it now,
  // and that it is told the directory is held where it cannot.
  struct Probe {
    bool free = false;
    bool busy = false;
  };
  auto freeElsewhere = [] {
    Probe probe;
    const HANDLE thread = CreateThread(
        nullptr, 0,
        [](void* argument) -> DWORD {
          Probe& p = *static_cast<Probe*>(argument);
          const HoldResult attempt = WindowsFiles().tryHoldCurrentDirectory();
          p.free = attempt.hold != nullptr;
          p.busy = attempt.busy;
          return 0;
        },
        &probe, 0, nullptr);
    if (thread == nullptr) return Probe{};
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return probe;
  };
  {
    HoldResult held = WindowsFiles().tryHoldCurrentDirectory();
    ASSERT_NE(held.hold, nullptr);
    EXPECT_EQ(held.failure, std::nullopt);
    const Probe whileHeld = freeElsewhere();
    EXPECT_FALSE(whileHeld.free);
    EXPECT_TRUE(whileHeld.busy);
  }
  const Probe afterwards = freeElsewhere();
  EXPECT_TRUE(afterwards.free);
  EXPECT_FALSE(afterwards.busy);
}

std::string comspec() {
  const char* name = std::getenv("COMSPEC");
  return name != nullptr ? name : "C:\\windows\\system32\\cmd.exe";
}

TEST_F(WindowsHostTest, ShellLineReachesCmdAsItWasMade) {
  // Rebuilt from an argument vector, the quotes would arrive escaped and the
  // double blank split; as it was made, echo writes them back unchanged.
  const ChildResult result = runHeadlessChild({comspec(), "/C", "echo \"a  b\" 100%> OUT.TXT"});
  EXPECT_EQ(result.outcome, ChildResult::Outcome::Exited);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(readFile("OUT.TXT"), "\"a  b\" 100%\r\n");
}

TEST_F(WindowsHostTest, ShellExitCodeComesBackAndAMissingShellCannotStart) {
  EXPECT_EQ(runHeadlessChild({comspec(), "/C", "exit 7"}).status, 7);
  const ChildResult missing = runHeadlessChild({"C:\\NO_SUCH\\COMMAND.COM", "/C", "exit 0"});
  EXPECT_EQ(missing.outcome, ChildResult::Outcome::CannotStart);
}

// The child's environment is the program's, with the program's own folder
// first on PATH and the current directory left out of cmd.exe's search.
TEST_F(WindowsHostTest, TheChildFindsProgramsBesideThisOneFirstAndNotInTheCurrentDirectory) {
  ::setenv("OKQ_PROBE", "kept", 1);
  const ChildResult result = runHeadlessChild(
      {comspec(), "/C", "set NoDefaultCurrentDirectoryInExePath>&2& set OKQ_PROBE>&2& set PATH>&2"});
  ::unsetenv("OKQ_PROBE");
  ASSERT_EQ(result.stderrTail.size(), 4u);
  EXPECT_EQ(result.stderrTail[0], "NoDefaultCurrentDirectoryInExePath=1");
  EXPECT_EQ(result.stderrTail[1], "OKQ_PROBE=kept");
  wchar_t self[MAX_PATH];
  const std::wstring program(self, GetModuleFileNameW(nullptr, self, MAX_PATH));
  const std::string folder = fs::path(program).parent_path().string();
  EXPECT_EQ(result.stderrTail[2], "PATH=" + folder + ";" + std::getenv("PATH"));
  EXPECT_EQ(result.stderrTail[3].rfind("PATHEXT=", 0), 0u) << result.stderrTail[3];
}

TEST_F(WindowsHostTest, TheChildsStandardErrorTailIsKept) {
  // More lines than are kept, a blank one and a carriage return among them;
  // standard output is not kept.
  std::ofstream("ERR.BAT", std::ios::binary)
      << "@echo off\r\necho one>&2\r\necho two>&2\r\necho.>&2\r\necho three>&2\r\necho four>&2\r\n"
         "echo five>&2\r\necho out\r\nexit /b 3\r\n";
  const ChildResult result = runHeadlessChild({comspec(), "/C", "ERR.BAT"});
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(result.stderrTail, (std::vector<std::string>{"two", "three", "four", "five"}));
}

TEST_F(WindowsHostTest, AChildThatOutlivesTheShellDoesNotHoldTheRunOnItsStandardError) {
  // The shell ends at once; what it started keeps the pipe open for a minute.
  const DWORD before = GetTickCount();
  const ChildResult result = runHeadlessChild({comspec(), "/C", "echo gone>&2& start /b ping -n 60 127.0.0.1 > nul"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.stderrTail, std::vector<std::string>{"gone"});
  EXPECT_LT(GetTickCount() - before, 20'000u);
}

// Names cmd.exe must take literally once quoted for it: each becomes a file
// of exactly that name, and HACKED, a trap on PATH, never runs. A name with
// nothing cmd.exe acts on goes in as typed, unquoted. What cmd.exe acts on
// inside double quotes has no literal form.
TEST_F(WindowsHostTest, QuotedNamesReachCmdAsOneLiteralWord) {
  fs::create_directory("bin");
  std::ofstream("bin\\HACKED.BAT") << "@echo ran> \"" << (dir_ / "TRAP_RAN").string() << "\"\r\n";
  const std::string oldPath = std::getenv("PATH");
  ::setenv("PATH", ((dir_ / "bin").string() + ";" + oldPath).c_str(), 1);
  const Shell shell = WindowsHost().shell();
  ASSERT_TRUE(shell.dosFamily);
  const std::string plainNames[] = {"TOOLS.ZIP", "PROGRA~1", "it's", "$HOME", "`HACKED`", "!1!", "#1{2}[3]", "x@HACKED"};
  const std::string names[] = {"Program Files (x86)", "x&HACKED", "x^HACKED", "(HACKED)", "a;b,c=d", "a  b", "x @HACKED"};
  for (const std::string& name : plainNames) {
    SCOPED_TRACE(name);
    EXPECT_EQ(shell.quoteArgument(name), name);
    EXPECT_EQ(runHeadlessChild(shell.commandArgv("type nul > " + name)).status, 0);
    EXPECT_TRUE(fs::exists(dir_ / name));
  }
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const auto quoted = shell.quoteArgument(name);
    ASSERT_TRUE(quoted.has_value());
    EXPECT_EQ(*quoted, "\"" + name + "\"");
    EXPECT_EQ(runHeadlessChild(shell.commandArgv("type nul > " + *quoted)).status, 0);
    EXPECT_TRUE(fs::exists(dir_ / name));
  }
  ::setenv("PATH", oldPath.c_str(), 1);
  EXPECT_FALSE(fs::exists(dir_ / "TRAP_RAN"));
  for (const std::string name : {"A\"B.ZIP", "%PATH%.ZIP", "A\tB.ZIP", "A\x7f.ZIP", "DIR\\"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(shell.quoteArgument(name), std::nullopt);
  }
}

}  // namespace
}  // namespace okq

namespace okq {
namespace {

// A child's standard error as the console is to show it: UTF-8 as UTF-8,
// even cut between two reads, and cmd.exe's own bytes in the OEM code page.
TEST(ConsoleText, ChildOutputIsReadAsUtf8OrElseInTheOemCodePage) {
  ConsoleText text;
  EXPECT_EQ(text.decode("NODIR\xc3\xa9\r\n"), L"NODIR\u00e9\r\n");
  EXPECT_EQ(text.decode("cut \xe2\x96"), L"cut ");
  EXPECT_EQ(text.decode("\x91!"), L"\u2591!");
  ASSERT_EQ(GetOEMCP(), 437u) << "the test prefix's OEM code page";
  EXPECT_EQ(text.decode("Caf\x82"), L"Caf\u00e9");
  // Read strictly: an overlong form or a surrogate is no UTF-8, and its
  // bytes are the code page's.
  EXPECT_EQ(text.decode("\xc0\xaf"), L"\u2514\u00bb");
  EXPECT_EQ(text.decode("\xed\xa0\x80"), L"\u03c6\u00e1\u00c7");
  EXPECT_EQ(text.decode("\xf0\x9f"), L"");
  EXPECT_EQ(text.decode("\x93\xa6."), L"\xd83d\xdce6.");
}

// Names and command lines for Win32: characters past U+FFFF as surrogate
// pairs, and a U+FFFD for each piece that is not UTF-8.
TEST(Widen, GivesTheUtf16OfUtf8AndAReplacementForWhatIsNot) {
  EXPECT_EQ(widen("caf\xc3\xa9 \xf0\x9f\x93\xa6"), L"caf\u00e9 \xd83d\xdce6");
  EXPECT_EQ(widen("\xc0\xaf.txt"), L"\xfffd\xfffd.txt");
  EXPECT_EQ(widen("\xed\xa0\x80|\xe2\x94"), L"\xfffd\xfffd\xfffd|\xfffd");
}

}  // namespace
}  // namespace okq
