// How the run ends, stops, continues and hangs up: the terminal's modes are always put back.
#include <gtest/gtest.h>

#include "e2e/robustness_support.hh"

namespace okq::e2e {
namespace {

using namespace robust;  // NOLINT(google-build-using-namespace)
namespace fs = std::filesystem;

// --- the terminal's modes however the run ends ---------------------------------------------------------

TEST(Robustness, EveryEndLeavesTheTerminalsModesAsTheyWereAndTheCursorShown) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> prepare;
    std::function<void(PtySession&)> end;
    int code;    // -1: the process dies of `signal`
    int signal;
    bool lastScreenStays;
  };
  auto signalled = [](int sig) { return [sig](PtySession& s) { s.sendSignal(sig); }; };
  const Case cases[] = {
      {"an empty name", [](const fs::path&) {}, [](PtySession& s) { s.type(kKeyEnter); }, 0, 0, true},
      {"a fatal error report",
       [](const fs::path& work) { fs::create_directory(work / "FILE_ID.DIZ"); },
       [](PtySession& s) {
         s.type("tools.zip" + std::string(kKeyEnter));
         ASSERT_TRUE(waitForEditor(s)) << s.screenText();
         s.type("HI" + std::string(kKeyTab));
         ASSERT_TRUE(s.waitForText("Hit any key to return to system")) << s.screenText();
         s.type("x");
       },
       1, 0, true},
      {"SIGTERM", [](const fs::path&) {}, signalled(SIGTERM), 128 + SIGTERM, 0, true},
      {"SIGHUP", [](const fs::path&) {}, signalled(SIGHUP), 128 + SIGHUP, 0, true},
      {"SIGINT", [](const fs::path&) {}, signalled(SIGINT), 128 + SIGINT, 0, true},
      {"SIGSEGV", [](const fs::path&) {}, signalled(SIGSEGV), -1, SIGSEGV, false},
  };
  for (const Case& c : cases) {
    TempDir dir{"okquill-robust"};
    c.prepare(dir.path());
    PtySession s;
    s.start(programIn(dir.path()));
    ASSERT_TRUE(waitForPrompt(s)) << c.what << "\n" << s.screenText();
    c.end(s);
    if (HasFatalFailure()) return;
    const ExitStatus status = s.waitExit(5s);
    ASSERT_TRUE(status.ended) << c.what << "\n" << s.screenText();
    if (c.code >= 0) {
      EXPECT_EQ(status.code, c.code) << c.what;
      EXPECT_EQ(status.signal, 0) << c.what;
    } else if (kUnderAsan) {
      EXPECT_TRUE(status.signal == c.signal || status.code > 0) << c.what << ": the sanitizer reports a crash";
    } else {
      EXPECT_EQ(status.signal, c.signal) << c.what;
    }
    expectModesAsAtStart(s, c.what);
    EXPECT_TRUE(s.cursorVisible()) << c.what;
    if (c.lastScreenStays) {
      // Off the alternate screen, on the normal one, pushed up a row by the cursor's line below it.
      EXPECT_TRUE(shows(s, 10, 10, kHelpText)) << c.what << "\n" << s.screenText();
    }
  }
}

// --- stop and continue ---------------------------------------------------------------------------------

TEST(Robustness, AStopGivesTheTerminalBackAndAContinueTakesItAgainAndRepaints) {
  TempDir dir{"okquill-robust"};
  PtySession s;
  s.start(programIn(dir.path()));
  ASSERT_TRUE(waitForPrompt(s)) << s.screenText();
  s.type("ab");
  ASSERT_TRUE(waitForField(s, U"ab")) << s.screenText();
  SlaveTerminal slave(s.pid());

  s.sendSignal(SIGTSTP);
  ASSERT_TRUE(eventually(s, [&] { return processState(s.pid()) == 'T'; })) << "SIGTSTP did not stop it";
  s.pump(100ms);
  expectModesAsAtStart(s, "stopped by SIGTSTP");
  EXPECT_TRUE(s.cursorVisible());
  EXPECT_FALSE(promptShown(s)) << "the program's screen is still up while it is stopped\n" << s.screenText();

  s.sendSignal(SIGCONT);
  ASSERT_TRUE(waitForField(s, U"ab"))
      << "no repaint after SIGCONT\n" << s.screenText();
  ASSERT_TRUE(eventually(s, [&] { return programModes(*s.termiosNow()); })) << "modes not taken again";
  s.type("c");
  ASSERT_TRUE(waitForField(s, U"abc")) << s.screenText();

  // A stop it cannot catch, and the modes put back meanwhile as a shell does: the continue alone must
  // bring back the program's modes and a whole frame.
  s.sendSignal(SIGSTOP);
  ASSERT_TRUE(eventually(s, [&] { return processState(s.pid()) == 'T'; }));
  slave.setModes(s.termiosAtStart());
  s.markOutput();
  s.sendSignal(SIGCONT);
  ASSERT_TRUE(eventually(s, [&] { return programModes(*s.termiosNow()); })) << "modes not taken again";
  ASSERT_TRUE(eventually(s, [&] {
    return s.outputSinceMark().find("PRESS F1 TO RE-DO A LINE") != std::string::npos;
  })) << "no whole frame after the continue";
  s.type("d" + std::string(kKeyEnter));
  ASSERT_TRUE(waitForEditor(s)) << s.screenText();
  EXPECT_TRUE(shows(s, 12, 38, U"ABCD")) << s.screenText();

  s.sendSignal(SIGTERM);
  const ExitStatus status = s.waitExit(5s);
  ASSERT_TRUE(status.ended);
  EXPECT_EQ(status.code, 128 + SIGTERM);
  expectModesAsAtStart(s, "after the end");
}


// The process named `comm` in a session and its process group, from /proc; {-1, -1} when there is none.
std::pair<pid_t, pid_t> processInSession(pid_t session, const std::string& comm) {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = readFile(entry.path() / "stat");
    const size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || stat.substr(open + 1, close - open - 1) != comm) {
      continue;
    }
    std::istringstream rest(stat.substr(close + 2));
    char state = 0;
    pid_t parent = 0, group = 0, sid = 0;
    rest >> state >> parent >> group >> sid;
    if (sid == session) return {static_cast<pid_t>(std::stoi(name)), group};
  }
  return {-1, -1};
}

// Started as `make run` starts it, the program is not its job's leader: a stop must stop the whole job,
// or the job-control shell keeps waiting and `fg` is impossible.
TEST(Robustness, AStopUnderAJobControlShellStopsTheWholeJobAndFgRepaints) {
  TempDir dir{"okquill-robust"};
  PtySession s;
  PtyOptions options = programIn(dir.path(), {"PS1=$ ", std::string("OKQ=") + OKQ_BINARY});
  options.argv = {"bash", "--norc", "--noprofile", "-i"};
  s.start(options);
  ASSERT_TRUE(s.waitForText("$ ")) << s.screenText();
  s.type("sh -c '\"$OKQ\"; echo okquill ended $?'" + std::string(kKeyEnter));
  ASSERT_TRUE(waitForPrompt(s)) << s.screenText();
  const auto [program, group] = processInSession(s.pid(), "okquill");
  ASSERT_GT(program, 0);
  ASSERT_NE(program, group) << "the program leads its job; this tests nothing";

  struct Case {
    const char* what;
    pid_t target;
    std::string typed;  // the field's text afterwards
  };
  const Case cases[] = {{"kill -TSTP PID", program, "a"}, {"kill -TSTP -PGID", -group, "ab"}};
  for (const Case& c : cases) {
    ASSERT_EQ(::kill(c.target, SIGTSTP), 0) << c.what;
    ASSERT_TRUE(eventually(s, [&] { return processState(program) == 'T' && processState(group) == 'T'; }))
        << c.what << ": the job did not stop; program " << processState(program) << ", leader "
        << processState(group);
    // The shell has the terminal: it reports the job and runs a command.
    s.type("echo shell-$((6*7))" + std::string(kKeyEnter));
    ASSERT_TRUE(s.waitForText("shell-42")) << c.what << "\n" << s.screenText();
    EXPECT_TRUE(s.screenContains("Stopped")) << c.what << "\n" << s.screenText();
    EXPECT_FALSE(promptShown(s)) << c.what << ": the program's screen stays up while it is stopped";

    s.type("fg" + std::string(kKeyEnter));
    ASSERT_TRUE(waitForField(s, std::u32string(c.typed.begin(), c.typed.end() - 1)))
        << c.what << ": no repaint after fg\n" << s.screenText();
    s.type(c.typed.substr(c.typed.size() - 1));
    ASSERT_TRUE(waitForField(s, std::u32string(c.typed.begin(), c.typed.end())))
        << c.what << ": keys not read after fg\n" << s.screenText();
  }

  ::kill(program, SIGTERM);
  ASSERT_TRUE(s.waitForText("okquill ended 143")) << s.screenText();
  s.type("exit" + std::string(kKeyEnter));
  EXPECT_TRUE(s.waitExit(5s).ended);
}


// --- hang-up -------------------------------------------------------------------------------------------

TEST(Robustness, AHangUpEndsTheRunAtOnceWhereverTheProgramIsWaiting) {
  struct Case {
    const char* what;
    std::function<void(PtySession&, ArchiverGate&)> reach;
    std::function<void(ArchiverGate&)> after;
  };
  const Case cases[] = {
      {"at the prompt", [](PtySession&, ArchiverGate&) {}, [](ArchiverGate&) {}},
      {"while the closing screen types",
       [](PtySession& s, ArchiverGate& gate) {
         s.type("tools.zip" + std::string(kKeyEnter));
         ASSERT_TRUE(waitForEditor(s)) << s.screenText();
         s.type("HI" + std::string(kKeyTab));
         ASSERT_TRUE(eventually(s, [&] { return gate.started(); }));
         gate.open();
         ASSERT_TRUE(waitForClosingScreen(s)) << s.screenText();
       },
       [](ArchiverGate&) {}},
      {"while the archiver runs",
       [](PtySession& s, ArchiverGate& gate) {
         s.type("tools.zip" + std::string(kKeyEnter));
         ASSERT_TRUE(waitForEditor(s)) << s.screenText();
         s.type("HI" + std::string(kKeyTab));
         ASSERT_TRUE(eventually(s, [&] { return gate.started(); }));
       },
       [](ArchiverGate& gate) { gate.open(); }},
  };
  for (const Case& c : cases) {
    TempDir dir{"okquill-robust"};
    fs::create_directory(dir.path() / "work");
    writeZip(dir.path() / "work" / "tools.zip", {{"TOOL.EXE", "MZ"}});
    ArchiverGate gate(dir.path());
    PtySession s;
    s.start(programIn(dir.path() / "work", gate.env()));
    ASSERT_TRUE(waitForPrompt(s)) << c.what << "\n" << s.screenText();
    c.reach(s, gate);
    if (HasFatalFailure()) return;
    s.hangUp();
    c.after(gate);
    // The closing screen alone would take ten seconds: three mean it did not go on without a terminal.
    const ExitStatus status = s.waitExit(3s);
    ASSERT_TRUE(status.ended) << c.what << ": still running after the hang-up, in state "
                              << processState(s.pid());
    EXPECT_EQ(status.code, 128 + SIGHUP) << c.what;
    std::string error;
    readZip(dir.path() / "work" / "tools.zip", error);
    EXPECT_EQ(error, "") << c.what;
  }
}


}  // namespace
}  // namespace okq::e2e
