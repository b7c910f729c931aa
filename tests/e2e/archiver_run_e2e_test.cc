// The archiver run in a real terminal: what typing meanwhile does, what the archiver's standard error
// shows and leaves, and how a signal for the run reaches a running archiver.
#include <gtest/gtest.h>

#include "e2e/robustness_support.hh"

namespace okq::e2e {
namespace {

using namespace robust;  // NOLINT(google-build-using-namespace)
namespace fs = std::filesystem;

const std::u32string kProgressLine = U"Adding FILE_ID.DIZ to TOOLS.ZIP";

// Every cell of the screen's 25 rows as text, colours and blink, for comparing two moments.
std::string cellDump(const PtySession& s) {
  std::ostringstream out;
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const Cell cell = s.cell(row, column);
      out << row << ',' << column << ':' << cell.fg.index << '/' << cell.bg.index << (cell.blink ? "b" : "")
          << '[' << static_cast<uint32_t>(cell.text.empty() ? 0 : cell.text[0]) << "] ";
    }
    out << '\n';
  }
  return out.str();
}

// Reads the terminal for a while: whatever the program (or an echo) would show has arrived by then.
void drain(PtySession& s, Duration span) {
  const auto end = Clock::now() + span;
  while (Clock::now() < end) s.pump(20ms);
}

// A stand-in archiver first on PATH: the script, then (when `thenReal`) the project's PKZIP.
std::vector<std::string> standIn(const fs::path& dir, const std::string& script, bool thenReal) {
  fs::create_directories(dir / "bin");
  const fs::path file = dir / "bin" / "PKZIP";
  writeFile(file, "#!/bin/sh\n" + script + (thenReal ? "exec '" + std::string(OKQ_BUILD_DIR) + "/PKZIP' \"$@\"\n" : ""));
  fs::permissions(file, fs::perms(0755));
  return {"PATH=" + (dir / "bin").string() + ":" + archiverPath()};
}

struct ArchiverSession {
  TempDir dir{"okquill-archiver"};
  fs::path work = dir.path() / "work";
  PtySession s;

  explicit ArchiverSession(const std::function<std::vector<std::string>(const fs::path&)>& env) {
    fs::create_directory(work);
    writeZip(work / "tools.zip", {{"TOOL.EXE", "MZ"}});
    s.start(programIn(work, env(dir.path())));
  }
  // Types the name and a description, up to the archiver run.
  void reachArchiver() {
    ASSERT_TRUE(waitForPrompt(s)) << s.screenText();
    s.type("tools.zip" + std::string(kKeyEnter));
    ASSERT_TRUE(waitForEditor(s)) << s.screenText();
    s.type("HI" + std::string(kKeyTab));
    ASSERT_TRUE(s.waitFor([](const PtySession& p) { return shows(p, 15, 24, kProgressLine); })) << s.screenText();
  }
  std::string archived() {
    std::string error;
    const Members members = readZip(work / "tools.zip", error);
    const auto found = members.find("FILE_ID.DIZ");
    return error + (found == members.end() ? "<none>" : found->second);
  }
};

TEST(ArchiverRun, KeysAndF1TypedMeanwhileChangeNoCellAndTheRunEndsAsUsual) {
  std::unique_ptr<ArchiverGate> gate;
  ArchiverSession run([&gate](const fs::path& dir) {
    gate = std::make_unique<ArchiverGate>(dir);
    return gate->env();
  });
  run.reachArchiver();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(eventually(run.s, [&] { return gate->started(); }));
  // The program's input modes stay, with the signal keys and the output processing of the start.
  const std::optional<termios> modes = run.s.termiosNow();
  ASSERT_TRUE(modes.has_value());
  EXPECT_EQ(modes->c_lflag & (ECHO | ICANON | ISIG), static_cast<tcflag_t>(ISIG));
  EXPECT_EQ(modes->c_iflag & (IXON | ICRNL), 0u);
  EXPECT_EQ(modes->c_oflag, run.s.termiosAtStart().c_oflag | OPOST);
  drain(run.s, 200ms);
  const std::string before = cellDump(run.s);
  run.s.type(std::string("abc") + kKeyF1 + kKeyEnter + "xyz" + kKeyF1);
  drain(run.s, 300ms);
  EXPECT_EQ(cellDump(run.s), before) << run.s.screenText();
  gate->open();
  ASSERT_TRUE(waitForClosingScreen(run.s)) << run.s.screenText();
  const ExitStatus status = run.s.waitExit(20s);
  ASSERT_TRUE(status.ended) << run.s.screenText();
  EXPECT_EQ(status.code, 0) << run.s.screenText();
  EXPECT_EQ(run.archived(), "HI\r\n");
  expectModesAsAtStart(run.s, "after the run");
}

TEST(ArchiverRun, AnArchiverThatReadsItsStandardInputGetsItsEndAtOnce) {
  ArchiverSession run([](const fs::path& dir) { return standIn(dir, "read answer || echo 'PKZIP: no answer' >&2\n", true); });
  run.reachArchiver();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(waitForClosingScreen(run.s)) << "the archiver waits for an answer\n" << run.s.screenText();
  const ExitStatus status = run.s.waitExit(20s);
  ASSERT_TRUE(status.ended) << run.s.screenText();
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(run.archived(), "HI\r\n");
}

TEST(ArchiverRun, ItsStandardErrorShowsWhileItRunsAndItsLastLineIsToldAfterTheClosingScreen) {
  std::unique_ptr<ArchiverGate> gate;
  ArchiverSession run([&gate](const fs::path& dir) {
    gate = std::make_unique<ArchiverGate>(dir);
    standIn(dir, ": > \"$OKQ_TEST_GATE.started\"\necho 'PKZIP: the disk is on fire' >&2\n"
                 "read passage < \"$OKQ_TEST_GATE\"\nexit 1\n", false);
    return gate->env();
  });
  run.reachArchiver();
  if (HasFatalFailure()) return;
  // Below the progress line, where the shell's cursor was, while the archiver still runs.
  ASSERT_TRUE(run.s.waitFor([](const PtySession& p) { return shows(p, 16, 1, U"PKZIP: the disk is on fire"); }))
      << run.s.screenText();
  gate->open();
  ASSERT_TRUE(waitForClosingScreen(run.s)) << run.s.screenText();
  const ExitStatus status = run.s.waitExit(20s);
  ASSERT_TRUE(status.ended) << run.s.screenText();
  EXPECT_EQ(status.code, 1);
  // The two lines start on the blank last row and push the closing screen up two rows.
  EXPECT_TRUE(shows(run.s, 14, 13, U"THANK YOU FOR USING")) << run.s.screenText();
  EXPECT_EQ(run.s.rowText(23).substr(0, 26), "PKZIP: the disk is on fire");
  EXPECT_EQ(run.s.rowText(24).substr(0, 76),
            "FILE_ID.DIZ was not added to TOOLS.ZIP; it is left in the current directory.");
  EXPECT_EQ(readFile(run.work / "FILE_ID.DIZ"), "HI\r\n");
}

// A signal sent to the program alone reaches the archiver's process group; one that ignores it is
// killed after its grace, and the run ends with 128 + n, without the closing screen.
TEST(ArchiverRun, ASignalForTheRunIsPassedToTheArchiverWhichIsKilledWhenItIgnoresIt) {
  struct Case {
    const char* what;
    std::string script;
    std::function<void(PtySession&)> interrupt;
    int status;
    std::string reason;  // the line after the interruption line
  };
  const std::string wait = "echo $$ > started\nwhile :; do sleep 1; done\n";
  const Case cases[] = {
      // The shell that runs it ends at once; the archiver is still there until it is killed.
      {"SIGTERM, an archiver that ignores it", "trap '' TERM\n" + wait,
       [](PtySession& s) { s.sendSignal(SIGTERM); }, 128 + SIGTERM,
       "The archiver was ended by signal 15 (Terminated)."},
      {"Ctrl+C typed", wait, [](PtySession& s) { s.type("\x03"); }, 128 + SIGINT,
       "The archiver was ended by signal 2 (Interrupt)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ArchiverSession run([&c](const fs::path& dir) { return standIn(dir, c.script, false); });
    run.reachArchiver();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(eventually(run.s, [&] { return !readFile(run.work / "started").empty(); }));
    c.interrupt(run.s);
    const ExitStatus status = run.s.waitExit(6s);
    ASSERT_TRUE(status.ended) << "still running\n" << run.s.screenText();
    EXPECT_EQ(status.code, c.status);
    EXPECT_FALSE(run.s.screenContains("THANK YOU")) << run.s.screenText();
    // The progress screen stays, pushed up by the three lines below it.
    EXPECT_TRUE(shows(run.s, 12, 24, kProgressLine)) << run.s.screenText();
    EXPECT_NE(run.s.rowText(22).find("while the archiver ran."), std::string::npos) << run.s.screenText();
    EXPECT_EQ(run.s.rowText(23).substr(0, c.reason.size()), c.reason) << run.s.screenText();
    EXPECT_EQ(run.s.rowText(24).substr(0, 76),
              "FILE_ID.DIZ was not added to TOOLS.ZIP; it is left in the current directory.");
    EXPECT_EQ(run.archived(), "<none>");
    const pid_t archiver = std::stoi(readFile(run.work / "started"));
    EXPECT_TRUE(eventually(run.s, [archiver] { return ::kill(archiver, 0) != 0; })) << "the archiver is left running";
    expectModesAsAtStart(run.s, c.what);
  }
}

}  // namespace
}  // namespace okq::e2e
