// Two runs in one directory share the one FILE_ID.DIZ: one run at a time writes it and has its archiver
// take it, the other waits on the directory's lock and says so. The runs are held at fixed points (the
// archiver at its gate, a lock the test keeps).
#include <sys/file.h>

#include <gtest/gtest.h>

#include "e2e/robustness_support.hh"

namespace okq::e2e {
namespace {

using namespace robust;  // NOLINT(google-build-using-namespace)
namespace fs = std::filesystem;

const std::u32string kWaitingLine = U"Waiting for another run of OKQUILL in this directory  (Ctrl+C ends this one)";

// The line a run shows while another one holds the directory: on row 24 from column 2, in the work
// window's black on light grey.
bool showsWaiting(const PtySession& s) {
  if (!shows(s, 24, 2, kWaitingLine)) return false;
  const Cell first = s.cell(24, 2);
  return colourShown(first, 0, Depth::Palette256, true) && colourShown(first, 7, Depth::Palette256, false);
}

// Takes the program through the prompt and the editor: the name, one line, Tab.
void typeRun(PtySession& s, const std::string& archive, const std::string& line) {
  ASSERT_TRUE(waitForPrompt(s)) << s.screenText();
  s.type(archive + std::string(kKeyEnter));
  ASSERT_TRUE(waitForEditor(s)) << s.screenText();
  s.type(line + std::string(kKeyTab));
}

std::string archived(const fs::path& archive) {
  std::string error;
  const Members members = readMembers(archive, error);
  const auto found = members.find("FILE_ID.DIZ");
  return error + (found == members.end() ? "<none>" : found->second);
}

void expectClosingScreenAndStatus(PtySession& s, int status) {
  ASSERT_TRUE(waitForClosingScreen(s)) << s.screenText();
  const ExitStatus ended = s.waitExit(20s);
  ASSERT_TRUE(ended.ended) << s.screenText();
  EXPECT_EQ(ended.code, status) << s.screenText();
}

TEST(TwoRuns, ASecondRunInTheDirectoryWaitsUntilTheFirstsArchiverHasEndedAndEachArchiveGetsItsOwnText) {
  TempDir dir{"okquill-two-runs"};
  const fs::path work = dir.path() / "work";
  fs::create_directory(work);
  for (const char* name : {"a.zip", "b.zip", "c.zip"}) writeMembers(work / name, {{"TOOL.EXE", "MZ"}});
  ArchiverGate gate(dir.path());

  // A is held in its archiver, after it has written FILE_ID.DIZ under the lock.
  PtySession a;
  a.start(programIn(work, gate.env()));
  typeRun(a, "a.zip", "FROM A");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(eventually(a, [&] { return gate.started(); })) << a.screenText();
  EXPECT_EQ(readFile(work / "FILE_ID.DIZ"), "FROM A\r\n");

  // B, with the real archiver, and C, which a signal ends while it waits.
  PtySession b;
  b.start(programIn(work));
  typeRun(b, "b.zip", "FROM B");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(b.waitFor(showsWaiting, 1s)) << b.screenText();
  PtySession c;
  c.start(programIn(work));
  typeRun(c, "c.zip", "FROM C");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(c.waitFor(showsWaiting, 1s)) << c.screenText();
  // Neither has touched A's file, nor shown its progress line.
  EXPECT_EQ(readFile(work / "FILE_ID.DIZ"), "FROM A\r\n");
  EXPECT_EQ(namesIn(work), (std::vector<std::string>{"FILE_ID.DIZ", "a.zip", "b.zip", "c.zip"}));
  EXPECT_FALSE(b.screenContains("Adding")) << b.screenText();

  c.sendSignal(SIGTERM);
  const ExitStatus cEnded = c.waitExit(5s);
  ASSERT_TRUE(cEnded.ended) << "the wait for the lock outlasts SIGTERM\n" << c.screenText();
  EXPECT_EQ(cEnded.code, 128 + SIGTERM);
  EXPECT_FALSE(c.screenContains("Adding")) << c.screenText();
  expectModesAsAtStart(c, "after SIGTERM in the wait");

  gate.open();
  expectClosingScreenAndStatus(a, 0);
  expectClosingScreenAndStatus(b, 0);
  EXPECT_EQ(archived(work / "a.zip"), "FROM A\r\n");
  EXPECT_EQ(archived(work / "b.zip"), "FROM B\r\n");
  EXPECT_EQ(archived(work / "c.zip"), "<none>");
  EXPECT_EQ(namesIn(work), (std::vector<std::string>{"a.zip", "b.zip", "c.zip"}));
}

// The lock is taken before FILE_ID.DIZ is opened, so a failure to open it comes under the lock; its
// report waits for a key without keeping the directory from anyone.
TEST(TwoRuns, AFatalReportLetsGoOfTheDirectoryBeforeItWaitsForItsKey) {
  TempDir dir{"okquill-two-runs"};
  writeMembers(dir.path() / "tools.zip", {{"TOOL.EXE", "MZ"}});
  fs::create_directory(dir.path() / "FILE_ID.DIZ");  // "Path/File access error" at the open
  const int held = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  PtySession s;
  s.start(programIn(dir.path()));
  typeRun(s, "tools.zip", "HELLO");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(s.waitFor(showsWaiting, 1s)) << s.screenText();
  EXPECT_FALSE(s.screenContains("Path/File access error")) << "the file was opened before the lock was taken";
  ::close(held);

  ASSERT_TRUE(s.waitForText("Hit any key to return to system")) << s.screenText();
  EXPECT_TRUE(s.screenContains("Path/File access error")) << s.screenText();
  EXPECT_FALSE(showsWaiting(s)) << "the line outlasts the wait\n" << s.screenText();
  const int probe = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(probe, 0);
  EXPECT_EQ(::flock(probe, LOCK_EX | LOCK_NB), 0) << "the report's key wait holds the directory";
  ::close(probe);
  s.type("x");
  const ExitStatus ended = s.waitExit(5s);
  ASSERT_TRUE(ended.ended) << s.screenText();
  EXPECT_EQ(ended.code, 1);
}

// Ctrl+C while a run waits for the directory ends it as at the prompt: "*Break*", 130 after the report's
// key, nothing written; the run that holds the directory goes on and updates its archive.
TEST(TwoRuns, CtrlCWhileARunWaitsForTheDirectoryEndsItAndWritesNothing) {
  TempDir dir{"okquill-two-runs"};
  const fs::path work = dir.path() / "work";
  fs::create_directory(work);
  for (const char* name : {"a.zip", "b.zip"}) writeMembers(work / name, {{"TOOL.EXE", "MZ"}});
  ArchiverGate gate(dir.path());
  PtySession a;
  a.start(programIn(work, gate.env()));
  typeRun(a, "a.zip", "FROM A");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(eventually(a, [&] { return gate.started(); })) << a.screenText();

  PtySession b;
  b.start(programIn(work));
  typeRun(b, "b.zip", "FROM B");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(b.waitFor(showsWaiting, 1s)) << b.screenText();
  b.type(std::string(1, '\x03'));
  ASSERT_TRUE(b.waitForText("*Break*")) << b.screenText();
  ASSERT_TRUE(b.waitForText("Hit any key to return to system")) << b.screenText();
  EXPECT_FALSE(showsWaiting(b)) << b.screenText();
  b.type("x");
  const ExitStatus ended = b.waitExit(5s);
  ASSERT_TRUE(ended.ended) << b.screenText();
  EXPECT_EQ(ended.code, 130);
  expectModesAsAtStart(b, "after Ctrl+C in the wait");
  EXPECT_EQ(readFile(work / "FILE_ID.DIZ"), "FROM A\r\n");

  gate.open();
  expectClosingScreenAndStatus(a, 0);
  EXPECT_EQ(archived(work / "a.zip"), "FROM A\r\n");
  EXPECT_EQ(archived(work / "b.zip"), "<none>");
  EXPECT_EQ(namesIn(work), (std::vector<std::string>{"a.zip", "b.zip"}));
}

// Some network file systems have no locks: the run goes on without one, as it did before there was one.
TEST(TwoRuns, WhereTheFileSystemHasNoLocksTheRunGoesOnWithout) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  for (const int error : {ENOLCK, EOPNOTSUPP}) {
    SCOPED_TRACE(error);
    TempDir dir{"okquill-two-runs"};
    writeMembers(dir.path() / "tools.zip", {{"TOOL.EXE", "MZ"}});
    PtyOptions options = programIn(dir.path());
    options.env.insert(options.env.end(),
                       {std::string("LD_PRELOAD=") + OKQ_STALL_ON_DISK, "OKQ_NO_LOCKS=" + std::to_string(error),
                        std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") + ":verify_asan_link_order=0"});
    PtySession s;
    s.start(options);
    typeRun(s, "tools.zip", "HELLO");
    if (HasFatalFailure()) return;
    expectClosingScreenAndStatus(s, 0);
    EXPECT_EQ(archived(dir.path() / "tools.zip"), "HELLO\r\n");
  }
}

}  // namespace
}  // namespace okq::e2e
