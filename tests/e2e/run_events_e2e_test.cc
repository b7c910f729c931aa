// What comes to the run from outside, at every stage: each signal that would end the process ends
// the run with the terminal put back and nothing of the archiver left, and an archiver that takes the
// terminal without asking gives it back.
#include <gtest/gtest.h>

#include <csignal>

#include "e2e/robustness_support.hh"

namespace okq::e2e {
namespace {

using namespace robust;  // NOLINT(google-build-using-namespace)
namespace fs = std::filesystem;

const std::u32string kProgressLine = U"Adding FILE_ID.DIZ to TOOLS.ZIP";

enum class Stage { Banner, Prompt, Editor, Archiver, ClosingScreen };

std::string nameOf(Stage stage) {
  switch (stage) {
    case Stage::Banner:
      return "Banner";
    case Stage::Prompt:
      return "Prompt";
    case Stage::Editor:
      return "Editor";
    case Stage::Archiver:
      return "Archiver";
    case Stage::ClosingScreen:
      return "ClosingScreen";
  }
  return "";
}

// A stand-in archiver that says who it is, then waits far longer than any test: only an end from
// outside ends it.
std::vector<std::string> waitingArchiver(const fs::path& dir) {
  fs::create_directories(dir / "bin");
  const fs::path script = dir / "bin" / "PKZIP";
  writeFile(script, "#!/bin/sh\necho $$ > \"$OKQ_TEST_PIDS\"\nsleep 300 & echo $! >> \"$OKQ_TEST_PIDS\"\nwait\n");
  fs::permissions(script, fs::perms(0755));
  return {"PATH=" + (dir / "bin").string() + ":" + archiverPath(), "OKQ_TEST_PIDS=" + (dir / "pids").string()};
}

std::vector<pid_t> pidsIn(const fs::path& file) {
  std::vector<pid_t> pids;
  std::istringstream in(readFile(file));
  for (pid_t pid = 0; in >> pid;) pids.push_back(pid);
  return pids;
}

bool gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// Brings a fresh run to the stage; the archive's directory is `work`.
void reach(PtySession& s, Stage stage, const fs::path& dir) {
  if (stage == Stage::Banner) {
    ASSERT_TRUE(s.waitForText("DESCRIPTION CREATOR")) << s.screenText();  // the banner, before its letters
    return;
  }
  ASSERT_TRUE(waitForPrompt(s)) << s.screenText();
  if (stage == Stage::Prompt) return;
  s.type("tools.zip" + std::string(kKeyEnter));
  ASSERT_TRUE(waitForEditor(s)) << s.screenText();
  if (stage == Stage::Editor) return;
  s.type("HI" + std::string(kKeyTab));
  if (stage == Stage::Archiver) {
    ASSERT_TRUE(s.waitFor([](const PtySession& p) { return shows(p, 15, 24, kProgressLine); })) << s.screenText();
    ASSERT_TRUE(eventually(s, [&] { return pidsIn(dir / "pids").size() == 2; })) << "the archiver never started";
    return;
  }
  ASSERT_TRUE(waitForClosingScreen(s)) << s.screenText();
}

class RunEvents : public ::testing::TestWithParam<Stage> {};

// The signals whose default action ends the process without a word end the run as SIGTERM does;
// SIGQUIT puts the terminal back and then ends the process as itself; SIGPIPE is ignored.
TEST_P(RunEvents, EverySignalThatEndsTheProcessLeavesTheTerminalUsableAndNoArchiverBehind) {
  const Stage stage = GetParam();
  struct Case {
    const char* name;
    int signal;
  };
  const std::vector<Case> endingAsTerm = {
      {"SIGUSR1", SIGUSR1},   {"SIGUSR2", SIGUSR2},     {"SIGALRM", SIGALRM},     {"SIGVTALRM", SIGVTALRM},
      {"SIGPROF", SIGPROF},   {"SIGXCPU", SIGXCPU},     {"SIGXFSZ", SIGXFSZ},     {"SIGIO", SIGIO},
      {"SIGPWR", SIGPWR},     {"SIGSTKFLT", SIGSTKFLT}, {"SIGRTMIN+3", SIGRTMIN + 3}, {"SIGRTMAX", SIGRTMAX},
      {"SIGQUIT", SIGQUIT},   {"SIGPIPE", SIGPIPE},
  };
  for (const Case& c : endingAsTerm) {
    const std::string what = nameOf(stage) + ", " + c.name;
    TempDir dir{"okquill-events"};
    const fs::path work = dir.path() / "work";
    fs::create_directory(work);
    writeMembers(work / "tools.zip", {{"TOOL.EXE", "MZ"}});
    // The real archiver but at the archiver's stage, where it waits for the signal.
    std::vector<std::string> env = stage == Stage::Archiver ? waitingArchiver(dir.path()) : std::vector<std::string>{};
    PtySession s;
    s.start(programIn(work, env));
    reach(s, stage, dir.path());
    if (HasFatalFailure()) return;
    s.sendSignal(c.signal);
    if (c.signal == SIGPIPE) {
      // Nothing happens; the run ends as it would have.
      const auto until = Clock::now() + 300ms;
      while (Clock::now() < until) s.pump(20ms);
      ASSERT_FALSE(s.waitExit(0ms).ended) << what << ": SIGPIPE ended the run";
      s.sendSignal(SIGTERM);
    }
    const ExitStatus status = s.waitExit(5s);
    ASSERT_TRUE(status.ended) << what << "\n" << s.screenText();
    if (c.signal == SIGQUIT) {
      if (kUnderAsan) {
        EXPECT_TRUE(status.signal == SIGQUIT || status.code > 0) << what;
      } else {
        EXPECT_EQ(status.signal, SIGQUIT) << what;
      }
    } else {
      const int ending = c.signal == SIGPIPE ? SIGTERM : c.signal;
      EXPECT_EQ(status.code, 128 + ending) << what;
      EXPECT_EQ(status.signal, 0) << what;
    }
    expectModesAsAtStart(s, what);
    EXPECT_TRUE(s.cursorVisible()) << what;
    expectWholeScreenScrolls(s, what);
    for (const pid_t pid : pidsIn(dir.path() / "pids")) {
      EXPECT_TRUE(eventually(s, [pid] { return gone(pid) || processState(pid) == 'Z'; }))
          << what << ": process " << pid << " of the archiver's group is left";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Stages, RunEvents,
                         ::testing::Values(Stage::Banner, Stage::Prompt, Stage::Editor, Stage::Archiver,
                                           Stage::ClosingScreen),
                         [](const ::testing::TestParamInfo<Stage>& stage) { return nameOf(stage.param); });

// An archiver whose grandchild takes the terminal for its own group without asking (it ignores
// SIGTTOU) and lives on: once the archiver has done its work, the program takes the terminal back,
// ends what is left of the group and closes as after any good run.
TEST(RunEventsArchiver, TheTerminalComesBackFromAGrandchildThatTookItAndNothingOfTheArchiverIsLeft) {
  TempDir dir{"okquill-events"};
  const fs::path work = dir.path() / "work";
  fs::create_directory(work);
  writeMembers(work / "tools.zip", {{"TOOL.EXE", "MZ"}});
  const fs::path pids = dir.path() / "pids";
  fs::create_directories(dir.path() / "bin");
  const fs::path script = dir.path() / "bin" / "PKZIP";
  writeFile(script,
            "#!/bin/sh\n"
            "python3 -c '\n"
            "import os, signal, sys, time\n"
            "signal.signal(signal.SIGTTOU, signal.SIG_IGN)\n"
            "tty = os.open(\"/dev/tty\", os.O_RDWR)\n"
            "os.tcsetpgrp(tty, os.getpgrp())\n"
            "open(sys.argv[1], \"w\").write(str(os.getpid()))\n"
            "time.sleep(300)\n"
            "' \"$OKQ_TEST_PIDS\" &\n"
            "while [ ! -s \"$OKQ_TEST_PIDS\" ]; do sleep 0.05; done\n"
            "exec \"$OKQ_REAL_PKZIP\" \"$@\"\n");
  fs::permissions(script, fs::perms(0755));
  PtySession s;
  s.start(programIn(work, {"PATH=" + (dir.path() / "bin").string() + ":" + archiverPath(),
                           "OKQ_TEST_PIDS=" + pids.string(), "OKQ_REAL_PKZIP=" + std::string(OKQ_BUILD_DIR) + "/PKZIP"}));
  ASSERT_TRUE(waitForPrompt(s)) << s.screenText();
  s.type("tools.zip" + std::string(kKeyEnter));
  ASSERT_TRUE(waitForEditor(s)) << s.screenText();
  s.type("HI" + std::string(kKeyTab));
  ASSERT_TRUE(waitForClosingScreen(s)) << s.screenText();
  s.type("x");  // ends the closing screen's wait
  const ExitStatus status = s.waitExit(10s);
  ASSERT_TRUE(status.ended) << s.screenText();
  EXPECT_EQ(status.code, 0) << s.screenText();
  expectModesAsAtStart(s, "after the grandchild");
  const std::vector<pid_t> grandchild = pidsIn(pids);
  ASSERT_EQ(grandchild.size(), 1u);
  EXPECT_TRUE(eventually(s, [&] { return gone(grandchild[0]) || processState(grandchild[0]) == 'Z'; }))
      << "the grandchild is left";
  std::string error;
  EXPECT_EQ(readMembers(work / "tools.zip", error).count("FILE_ID.DIZ"), 1u) << error;
}

}  // namespace
}  // namespace okq::e2e
