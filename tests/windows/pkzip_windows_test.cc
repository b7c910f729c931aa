// PKZIP.exe among other Windows programs, on the real Win32 calls (run under
// wine by the test run): this test is the other program. It holds the
// archive open as a virus scanner, Explorer's zip view or an archiver would,
// and lets it go when PKZIP says it waits, so the holder, not the clock,
// decides; and it reads back what the new archive was given of the old.
//
// PKZIP_WAITING is a build of PKZIP.exe that waits a minute for a held
// archive, where the shipped program waits 2 s: long enough that a release
// after its "Waiting:" line always comes in time.
//
// What wine cannot show, and how to see it on Windows (NTFS):
// - The access list: wine keeps none that is set and shows one made from the
//   Unix mode (the test says so and stops). There the test runs whole; by
//   hand, `icacls A.ZIP /inheritance:r /grant:r %USERNAME%:F`, update, and
//   `icacls A.ZIP` shows the same list.
// - Owner and group: kept where the runner may give them (its own, or with
//   the restore privilege enabled), else the new archive is the runner's:
//   `icacls A.ZIP /setowner OTHER` as an administrator, update, and
//   `dir /Q A.ZIP` shows whose it is.
// - Named streams: a name with a colon is a file of its own under wine. On
//   Windows, a zip downloaded with a browser: `dir /R` lists
//   A.ZIP:Zone.Identifier:$DATA before and after, and its Properties still
//   say it came from another computer.
// - The creation time: wine does not keep one that is set; `dir /T:C A.ZIP`
//   before and after.
// - Which error a holder gives: under wine the three holders below are
//   refused as held; on Windows the move over a file held without delete
//   sharing is ERROR_ACCESS_DENIED, told from a lack of rights by the open
//   for deleting. By hand: open the zip in an archiver and run okquill; and
//   deny deleting (`icacls A.ZIP /deny %USERNAME%:(DE)` on the folder too)
//   to see the refusal for rights come at once, without "Waiting:".
// - A holder that shares deleting (the search indexer, a virus scanner):
//   under wine the move replaces the file it holds. On Windows, hold A.ZIP
//   open from PowerShell with
//   `$f = [IO.File]::Open("$PWD\A.ZIP", 'Open', 'Read', 'ReadWrite, Delete')`,
//   update it: "Waiting:" comes, then the refusal that another program has
//   it open (no "Permission denied"); `$f.Close()` within the 2 s instead
//   lets the update through.
// - Long paths: wine has no MAX_PATH limit to lift, so its test shows only
//   that the extended-length form works. On Windows, with
//   LongPathsEnabled 0 and 1 (under HKLM\SYSTEM\CurrentControlSet\Control\FileSystem),
//   update an archive under a folder path of 300 characters given as a
//   full path.
// - The final path's fallbacks: a volume whose driver refuses the
//   normalized name (a RAM disk such as ImDisk's, some network
//   redirectors): an archive there is updated, not refused.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "windows/scratch_directory.hh"

namespace {

namespace fs = std::filesystem;
using okq::testkit::readFile;
using okq::testkit::writeFile;

// One run of a PKZIP.exe with its standard output and error read through
// pipes; `whenWaiting` runs once, when standard error shows the "Waiting:"
// line.
struct PkzipRun {
  DWORD status = 0;
  std::string out;
  std::string err;
};

class Pipe {
 public:
  Pipe() {
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    CreatePipe(&read_, &write_, &inherited, 0);
    SetHandleInformation(read_, HANDLE_FLAG_INHERIT, 0);
  }
  ~Pipe() {
    CloseHandle(read_);
    closeWriteEnd();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  HANDLE readEnd() const { return read_; }
  HANDLE writeEnd() const { return write_; }
  void closeWriteEnd() {
    if (write_ != nullptr) CloseHandle(write_);
    write_ = nullptr;
  }

 private:
  HANDLE read_ = nullptr;
  HANDLE write_ = nullptr;
};

// Everything the pipe brings until it ends.
DWORD WINAPI drain(void* context) {
  auto* pipeAndText = static_cast<std::pair<HANDLE, std::string*>*>(context);
  char block[4096];
  DWORD got = 0;
  while (ReadFile(pipeAndText->first, block, sizeof block, &got, nullptr) && got > 0) {
    pipeAndText->second->append(block, got);
  }
  return 0;
}

PkzipRun runPkzip(const char* program, const std::wstring& arguments, const std::function<void()>& whenWaiting = {}) {
  Pipe out;
  Pipe err;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = out.writeEnd();
  startup.hStdError = err.writeEnd();
  std::wstring line = L"\"" + fs::path(program).make_preferred().native() + L"\" " + arguments;
  PROCESS_INFORMATION process{};
  PkzipRun run;
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
    run.status = 999;
    return run;
  }
  out.closeWriteEnd();
  err.closeWriteEnd();
  std::pair<HANDLE, std::string*> outDrain{out.readEnd(), &run.out};
  const HANDLE outThread = CreateThread(nullptr, 0, drain, &outDrain, 0, nullptr);
  char block[4096];
  DWORD got = 0;
  bool told = false;
  while (ReadFile(err.readEnd(), block, sizeof block, &got, nullptr) && got > 0) {
    run.err.append(block, got);
    if (!told && whenWaiting && run.err.find("Waiting: ") != std::string::npos) {
      told = true;
      whenWaiting();
    }
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  GetExitCodeProcess(process.hProcess, &run.status);
  WaitForSingleObject(outThread, INFINITE);
  CloseHandle(outThread);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return run;
}

class PkzipWindowsTest : public okq::testkit::ScratchDirectoryTest {
 protected:
  PkzipWindowsTest() : ScratchDirectoryTest("okq_pkzip") {
    // The archive, made by the program itself: one member, OLD.TXT.
    writeFile("OLD.TXT", "the member that was there\r\n");
    created_ = runPkzip(PKZIP_SHIPPED, L"-M A.ZIP OLD.TXT");
    writeFile("FILE_ID.DIZ", "TOOLS 2.0\r\n");
  }
  // The update went through: the description moved into the archive,
  // beside the member it had.
  void expectUpdated(const PkzipRun& run) {
    EXPECT_EQ(run.status, 0u) << run.err;
    const std::string archive = readFile("A.ZIP");
    EXPECT_NE(archive.find("OLD.TXT"), std::string::npos);
    EXPECT_NE(archive.find("FILE_ID.DIZ"), std::string::npos);
    EXPECT_EQ(names(), std::vector<std::string>{"A.ZIP"});
  }

  PkzipRun created_;
};

// The share modes a holder opens with, from none to all but deleting: each
// keeps PKZIP from a step it needs (reading, the check that it may write,
// the replacing move).
TEST_F(PkzipWindowsTest, AHeldArchiveIsTriedAgainAndUpdatedOnceTheHolderLetsItGo) {
  ASSERT_EQ(created_.status, 0u) << created_.err;
  struct Holder {
    const char* what;
    DWORD share;
  };
  for (const Holder holder : {Holder{"sharing nothing", 0}, Holder{"sharing reading", FILE_SHARE_READ},
                              Holder{"sharing all but deleting", FILE_SHARE_READ | FILE_SHARE_WRITE}}) {
    SCOPED_TRACE(holder.what);
    writeFile("FILE_ID.DIZ", "TOOLS 2.0\r\n");
    HANDLE held = CreateFileW(L"A.ZIP", GENERIC_READ, holder.share, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const PkzipRun run = runPkzip(PKZIP_WAITING, L"-M A.ZIP FILE_ID.DIZ", [&] {
      CloseHandle(held);
      held = nullptr;
    });
    if (held != nullptr) CloseHandle(held);
    // On standard error, where a user of okquill.exe sees it (its standard
    // output goes to nul).
    EXPECT_EQ(run.err.rfind("Waiting: another program has ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("\\A.ZIP open\r\n"), std::string::npos) << run.err;
    expectUpdated(run);
  }
}

// A holder that does not let go within the shipped program's 2 s: the
// update is refused with what to do, and nothing has changed.
TEST_F(PkzipWindowsTest, AnArchiveHeldTooLongIsRefusedWithEverythingAsItWas) {
  ASSERT_EQ(created_.status, 0u) << created_.err;
  const std::string before = readFile("A.ZIP");
  const HANDLE held = CreateFileW(L"A.ZIP", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const PkzipRun run = runPkzip(PKZIP_SHIPPED, L"-M A.ZIP FILE_ID.DIZ");
  CloseHandle(held);
  EXPECT_EQ(run.status, 1u);
  // Told after a second, refused after two.
  EXPECT_EQ(run.err.rfind("Waiting: another program has ", 0), 0u) << run.err;
  EXPECT_NE(run.err.find(" open\r\nPKZIP: another program has "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("\\A.ZIP open (an archiver, Explorer's view of it or a virus scanner); close it and run PKZIP again"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(readFile("A.ZIP"), before);
  EXPECT_EQ(readFile("FILE_ID.DIZ"), "TOOLS 2.0\r\n");
  EXPECT_EQ(names(), (std::vector<std::string>{"A.ZIP", "FILE_ID.DIZ"}));
}

// The access list as SDDL text, with whether it is protected from
// inheritance; empty when it cannot be read.
std::wstring accessListOf(const wchar_t* path) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(path, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr, nullptr,
                            &descriptor) != ERROR_SUCCESS) {
    return {};
  }
  wchar_t* text = nullptr;
  std::wstring sddl;
  if (ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                           &text, nullptr)) {
    sddl = text;
    LocalFree(text);
  }
  LocalFree(descriptor);
  return sddl;
}

FILETIME creationTimeOf(const wchar_t* path) {
  FILETIME created{};
  const HANDLE file = CreateFileW(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
  GetFileTime(file, &created, nullptr, nullptr);
  CloseHandle(file);
  return created;
}

// Sets an access list given as SDDL text on a file; whether it could.
bool setAccessList(const wchar_t* path, const wchar_t* sddl) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr)) return false;
  BOOL present = FALSE, defaulted = FALSE;
  PACL access = nullptr;
  GetSecurityDescriptorDacl(descriptor, &present, &access, &defaulted);
  std::wstring name(path);
  const DWORD error = SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                                            DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                            nullptr, access, nullptr);
  LocalFree(descriptor);
  return error == ERROR_SUCCESS;
}

// What the replacing move would lose is given to the new archive first,
// here and in the next test. An access list of its own, for the owner alone
// and protected from what the directory hands down, stays the archive's: no
// one else gains access. Wine shows an access list made from the Unix mode
// and keeps none that is set, so there this test says so and stops.
TEST_F(PkzipWindowsTest, TheNewArchiveKeepsTheOldOnesAccessList) {
  ASSERT_EQ(created_.status, 0u) << created_.err;
  const std::wstring own = L"D:P(A;;FA;;;OW)";
  const std::wstring given = accessListOf(L"A.ZIP");
  ASSERT_TRUE(setAccessList(L"A.ZIP", own.c_str()));
  const std::wstring before = accessListOf(L"A.ZIP");
  if (before == given) GTEST_SKIP() << "this host keeps no access list set on a file";

  expectUpdated(runPkzip(PKZIP_SHIPPED, L"-M A.ZIP FILE_ID.DIZ"));
  EXPECT_EQ(accessListOf(L"A.ZIP"), before);
}

// The Zone.Identifier stream that marks a download, and the creation time.
// Wine keeps neither (a name with a colon is a file of its own there, and
// the creation time it shows is not the one set): there too this test says
// so and stops; on Windows it runs whole.
TEST_F(PkzipWindowsTest, TheNewArchiveKeepsTheOldOnesNamedStreamsAndCreationTime) {
  ASSERT_EQ(created_.status, 0u) << created_.err;
  const std::string zone = "[ZoneTransfer]\r\nZoneId=3\r\n";
  writeFile(L"A.ZIP:Zone.Identifier", zone);
  const HANDLE file = CreateFileW(L"A.ZIP", FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  FILETIME longAgo{};
  longAgo.dwHighDateTime = 0x01C0'0000;  // in 2000
  ASSERT_TRUE(SetFileTime(file, &longAgo, nullptr, nullptr));
  CloseHandle(file);
  const bool keepsStreams = names() == std::vector<std::string>{"A.ZIP", "FILE_ID.DIZ"} &&
                            readFile(L"A.ZIP:Zone.Identifier") == zone;
  const FILETIME created = creationTimeOf(L"A.ZIP");
  const bool keepsCreation =
      created.dwHighDateTime == longAgo.dwHighDateTime && created.dwLowDateTime == longAgo.dwLowDateTime;
  if (!keepsStreams || !keepsCreation) {
    GTEST_SKIP() << "this host keeps " << (keepsStreams ? "" : "no named streams, ")
                 << (keepsCreation ? "" : "no creation time set on a file");
  }

  expectUpdated(runPkzip(PKZIP_SHIPPED, L"-M A.ZIP FILE_ID.DIZ"));
  EXPECT_EQ(readFile(L"A.ZIP:Zone.Identifier"), zone);
  const FILETIME after = creationTimeOf(L"A.ZIP");
  EXPECT_EQ(after.dwHighDateTime, longAgo.dwHighDateTime);
  EXPECT_EQ(after.dwLowDateTime, longAgo.dwLowDateTime);
}

}  // namespace
