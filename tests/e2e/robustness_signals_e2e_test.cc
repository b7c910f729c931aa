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
    EXPECT_EQ(s.metaModes(), (MetaModes{false, true})) << c.what << ": Alt is not an ESC prefix in xterm";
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
      // Off the alternate screen, on the normal one, unscrolled: the blank last row takes the cursor.
      EXPECT_TRUE(shows(s, 11, 10, kHelpText)) << c.what << "\n" << s.screenText();
      EXPECT_EQ(s.cursor(), (CursorPos{25, 1})) << c.what;
    }
  }
}

// --- a signal in every wait -----------------------------------------------------------------------------

// A disk that does not answer, in each call the program waits on while it writes FILE_ID.DIZ, and the
// fatal report's key wait: the first signal ends the run with its status, the terminal is put back, the
// earlier FILE_ID.DIZ is as it was and no new file is left beside it.
TEST(Robustness, ASignalEndsEveryWaitOnTheDescriptionFileAndLeavesTheEarlierFile) {
  struct Case {
    const char* stall;  // the call that waits, or "" for the key wait of a "Disk full" report
    int signal;
  };
  const Case cases[] = {{"open", SIGTERM}, {"write", SIGHUP}, {"fsync", SIGINT}, {"", SIGTERM}, {"", SIGHUP}};
  const char* asan = std::getenv("ASAN_OPTIONS");
  for (const Case& c : cases) {
    const std::string what = std::string(*c.stall != '\0' ? c.stall : "key wait") + ", signal " +
                             std::to_string(c.signal);
    TempDir dir{"okquill-robust"};
    const fs::path work = dir.path() / "work";
    fs::create_directory(work);
    writeMembers(work / "tools.zip", {{"TOOL.EXE", "MZ"}});
    writeFile(work / "FILE_ID.DIZ", "EARLIER\r\n");
    const fs::path mark = dir.path() / "stalled";
    PtyOptions options = programIn(work);
    if (*c.stall != '\0') {
      options.env.insert(options.env.end(),
                         {std::string("LD_PRELOAD=") + OKQ_STALL_ON_DISK, std::string("OKQ_STALL=") + c.stall,
                          "OKQ_STALL_MARK=" + mark.string(),
                          std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") + ":verify_asan_link_order=0"});
    } else {
      // Past the file-size limit a write fails as on a full disk.
      options.argv = {"sh", "-c", "trap '' XFSZ; ulimit -f 0; exec \"$0\"", OKQ_BINARY};
    }
    PtySession s;
    s.start(options);
    ASSERT_TRUE(waitForPrompt(s)) << what << "\n" << s.screenText();
    s.type("tools.zip" + std::string(kKeyEnter));
    ASSERT_TRUE(waitForEditor(s)) << what << "\n" << s.screenText();
    s.type("HELLO" + std::string(kKeyTab));
    if (*c.stall != '\0') {
      ASSERT_TRUE(eventually(s, [&] { return fs::exists(mark); })) << what << ": the wait never began";
    } else {
      ASSERT_TRUE(s.waitForText("Hit any key to return to system")) << what << "\n" << s.screenText();
      ASSERT_TRUE(s.screenContains("Disk full")) << what << "\n" << s.screenText();
    }
    s.sendSignal(c.signal);
    const ExitStatus status = s.waitExit(3s);
    ASSERT_TRUE(status.ended) << what << ": still waiting after the signal";
    EXPECT_EQ(status.code, 128 + c.signal) << what;
    expectModesAsAtStart(s, what);
    EXPECT_FALSE(s.screenContains("Adding")) << what << ": the archiver was run";
    EXPECT_EQ(namesIn(work), (std::vector<std::string>{"FILE_ID.DIZ", "tools.zip"})) << what;
    EXPECT_EQ(readFile(work / "FILE_ID.DIZ"), "EARLIER\r\n") << what;
  }
}

// Closing the window under an interactive shell sends the hang-up twice: the shell passes its own on to
// the job, and the kernel sends one more as the shell, the session's leader, ends. Whether the second
// comes while the program is still putting the terminal back is a matter of timing here (the unit test
// of the terminal's modes makes it certain); the status must be 129 either way.
TEST(Robustness, ClosingTheWindowUnderAShellEndsTheRunWith129) {
  struct Case {
    const char* where;
    std::function<void(PtySession&)> reach;
  };
  const Case cases[] = {
      {"at the prompt", [](PtySession&) {}},
      {"in the editor",
       [](PtySession& s) {
         s.type("tools.zip" + std::string(kKeyEnter));
         ASSERT_TRUE(waitForEditor(s)) << s.screenText();
         s.type("HI");
       }},
  };
  for (const Case& c : cases) {
    TempDir dir{"okquill-robust"};
    const fs::path statusFile = dir.path() / "status";
    PtySession s;
    // The job's shell outlives the hang-up (its trap) to write down how the program ended.
    PtyOptions options = programIn(dir.path(), {"PS1=$ ", std::string("OKQ=") + OKQ_BINARY,
                                                "STATUS=" + statusFile.string()});
    options.argv = {"bash", "--norc", "--noprofile", "-i"};
    s.start(options);
    ASSERT_TRUE(s.waitForText("$ ")) << s.screenText();
    s.type("sh -c 'trap \": \" HUP; \"$OKQ\"; echo $? > \"$STATUS\"'" + std::string(kKeyEnter));
    ASSERT_TRUE(waitForPrompt(s)) << c.where << "\n" << s.screenText();
    c.reach(s);
    if (HasFatalFailure()) return;
    s.hangUp();
    EXPECT_TRUE(s.waitExit(5s).ended) << c.where;
    std::string written;
    eventually(s, [&] { return (written = readFile(statusFile)).find('\n') != std::string::npos; });
    EXPECT_EQ(written, "129\n") << c.where << ": 0 + 128 + n means death by signal n";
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
  EXPECT_EQ(s.metaModes(), (MetaModes{false, true})) << "the Alt key's modes not taken again";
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
  // Plain variables, not a structured binding: the lambdas below capture them.
  const std::pair<pid_t, pid_t> job = processInSession(s.pid(), "okquill");
  const pid_t program = job.first, group = job.second;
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
    writeMembers(dir.path() / "work" / "tools.zip", {{"TOOL.EXE", "MZ"}});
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
    readMembers(dir.path() / "work" / "tools.zip", error);
    EXPECT_EQ(error, "") << c.what;
  }
}


}  // namespace
}  // namespace okq::e2e
