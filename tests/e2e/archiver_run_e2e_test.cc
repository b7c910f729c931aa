// The archiver run in a real terminal: what typing meanwhile does, what the archiver's standard error
// shows and leaves, and how a signal for the run reaches a running archiver.
#include <gtest/gtest.h>
#include <sys/file.h>

#include <fstream>

#include "e2e/robustness_support.hh"

namespace okq::e2e {
namespace {

using namespace robust;  // NOLINT(google-build-using-namespace)
namespace fs = std::filesystem;

const std::u32string kProgressLine = U"Adding FILE_ID.DIZ to TOOLS.ZIP";

// Every cell of the screen's rows 2 to 25 as text, colours and blink, for comparing two moments (row 1's
// heading blinks meanwhile).
std::string cellDump(const PtySession& s) {
  std::ostringstream out;
  for (int row = 2; row <= 25; ++row) {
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

  // underJobShell: the program is a job of a shell with job control, as from an interactive
  // shell, so its process group is not orphaned and the terminal stops it when it may not use it.
  explicit ArchiverSession(const std::function<std::vector<std::string>(const fs::path&)>& env,
                           bool underJobShell = false) {
    fs::create_directory(work);
    writeMembers(work / "tools.zip", {{"TOOL.EXE", "MZ"}});
    PtyOptions options = programIn(work, env(dir.path()));
    if (underJobShell) options.argv = {"/bin/sh", "-mc", "\"$0\"; exit $?", OKQ_BINARY};
    s.start(options);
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
    const Members members = readMembers(work / "tools.zip", error);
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
  // The modes of the start without echo and flow control, with the signal keys and output processing.
  const std::optional<termios> modes = run.s.termiosNow();
  ASSERT_TRUE(modes.has_value());
  termios expected = run.s.termiosAtStart();
  expected.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
  expected.c_lflag |= ISIG;
  expected.c_iflag &= ~static_cast<tcflag_t>(IXON);
  expected.c_oflag |= OPOST;
  EXPECT_EQ(termiosDifference(expected, *modes), "");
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

TEST(ArchiverRun, ItsStandardErrorShowsWhileItRunsAndItsLastLineIsToldOnTheClosingScreen) {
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
  // The report is on rows 20 to 22 of the closing screen, which stays where it is.
  EXPECT_TRUE(shows(run.s, 16, 13, U"THANK YOU FOR USING")) << run.s.screenText();
  EXPECT_EQ(run.s.rowText(20), "FILE_ID.DIZ was not added to TOOLS.ZIP; it is left in the current directory.    ");
  EXPECT_EQ(run.s.rowText(21).substr(0, 65), "The archiver failed; the command shell ended with exit status 1. ");
  EXPECT_EQ(run.s.rowText(22).substr(0, 27), "PKZIP: the disk is on fire ");
  for (int row = 23; row <= 25; ++row) EXPECT_EQ(run.s.rowText(row), std::string(80, ' ')) << row;
  EXPECT_EQ(run.s.cursor(), (CursorPos{25, 1}));
  EXPECT_EQ(readFile(run.work / "FILE_ID.DIZ"), "HI\r\n");
}

// Anyone who may read the archive may hold a lock on it (here the test itself, a shared one): the
// project's PKZIP waits for it, and after a second says so below the progress line, where the user
// learns why nothing moves and how to stop it.
TEST(ArchiverRun, AWaitForAnArchiveSomeoneElseHasLockedIsToldAndCtrlCEndsIt) {
  ArchiverSession run([](const fs::path&) { return std::vector<std::string>{"PATH=" + archiverPath()}; });
  const int held = ::open((run.work / "tools.zip").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_SH), 0);
  run.reachArchiver();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(run.s.waitFor([](const PtySession& p) { return shows(p, 16, 1, U"Waiting: another program has "); },
                            10s))
      << run.s.screenText();
  // The archive's whole path, wrapped onto the next row.
  EXPECT_NE((run.s.rowText(16) + run.s.rowText(17)).find("/work/tools.zip locked (Ctrl+C stops PKZIP)"),
            std::string::npos)
      << run.s.screenText();
  run.s.type("\x03");
  const ExitStatus status = run.s.waitExit(6s);
  ::close(held);
  ASSERT_TRUE(status.ended) << "still running\n" << run.s.screenText();
  EXPECT_EQ(status.code, 128 + SIGINT);
  EXPECT_EQ(readFile(run.work / "FILE_ID.DIZ"), "HI\r\n");
  EXPECT_EQ(run.archived(), "<none>");
}

// On a terminal of 24 rows an archiver that writes six lines longer than a row: the report takes rows
// 20 to 23, the last line wrapped onto the two rows left, and row 24, the shell's, stays blank.
TEST(ArchiverRun, SixLongLinesOnTwentyFourRowsAreWrappedAndLeaveTheLastRowBlank) {
  std::string script;
  for (int k = 1; k <= 6; ++k) script += "echo 'PKZIP: line " + std::to_string(k) + " " + std::string(100, 'L') + "' >&2\n";
  TempDir dir{"okquill-archiver"};
  const fs::path work = dir.path() / "work";
  fs::create_directory(work);
  writeMembers(work / "tools.zip", {{"TOOL.EXE", "MZ"}});
  PtySession s;
  s.start(programIn(work, standIn(dir.path(), script + "exit 1\n", false), 24));
  ASSERT_TRUE(waitForPrompt(s)) << s.screenText();
  s.type("tools.zip" + std::string(kKeyEnter));
  ASSERT_TRUE(waitForEditor(s)) << s.screenText();
  s.type("HI" + std::string(kKeyTab));
  ASSERT_TRUE(waitForClosingScreen(s)) << s.screenText();
  const ExitStatus status = s.waitExit(20s);
  ASSERT_TRUE(status.ended) << s.screenText();
  EXPECT_EQ(status.code, 1);
  EXPECT_TRUE(shows(s, 16, 13, U"THANK YOU FOR USING")) << s.screenText();
  EXPECT_TRUE(shows(s, 3, 7, U"ZEPHYRA SOFTWARE'S")) << "the screen scrolled\n" << s.screenText();
  EXPECT_EQ(s.rowText(20).substr(0, 76), "FILE_ID.DIZ was not added to TOOLS.ZIP; it is left in the current directory.");
  EXPECT_EQ(s.rowText(21).substr(0, 64), "The archiver failed; the command shell ended with exit status 1.");
  EXPECT_EQ(s.rowText(22), "PKZIP: line 6 " + std::string(66, 'L')) << s.screenText();
  EXPECT_EQ(s.rowText(23), std::string(34, 'L') + std::string(46, ' ')) << s.screenText();
  EXPECT_EQ(s.rowText(24), std::string(80, ' ')) << s.screenText();
  EXPECT_EQ(s.cursor(), (CursorPos{24, 1}));
  const Cell red = s.cell(22, 1);
  EXPECT_EQ(red.fg.index, s.cell(20, 1).fg.index);
  EXPECT_NE(red.fg.index, s.cell(16, 13).fg.index) << "the report is in its own colour";
}

// A signal sent to the program alone reaches the archiver's process group; one that ignores it is
// killed after its grace, and the run ends with 128 + n, without the closing screen.
TEST(ArchiverRun, ASignalForTheRunIsPassedToTheArchiverWhichIsKilledWhenItIgnoresIt) {
  struct Case {
    const char* what;
    std::string script;
    std::function<void(PtySession&)> interrupt;
    int status;
    std::string cause;  // on row 21, below the file line
  };
  const std::string wait = "echo $$ > started\nwhile :; do sleep 1; done\n";
  const std::string ctrlC = "The command shell was ended by Ctrl+C while the archiver ran.";
  const Case cases[] = {
      // The shell that runs it ends at once; the archiver is still there until it is killed.
      {"SIGTERM, an archiver that ignores it", "trap '' TERM\n" + wait,
       [](PtySession& s) { s.sendSignal(SIGTERM); }, 128 + SIGTERM,
       "The command shell was ended by signal 15 (Terminated) while the archiver ran."},
      {"Ctrl+C typed", wait, [](PtySession& s) { s.type("\x03"); }, 128 + SIGINT, ctrlC},
      // The archiver exits 0; the shell that ran it (sh -c) is what Ctrl+C ended.
      {"Ctrl+C typed, an archiver that catches it and exits 0", "trap 'exit 0' INT\n" + wait,
       [](PtySession& s) { s.type("\x03"); }, 128 + SIGINT, ctrlC},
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
    // The progress screen stays where it is, with the report on rows 20 to 22.
    EXPECT_TRUE(shows(run.s, 15, 24, kProgressLine)) << run.s.screenText();
    EXPECT_EQ(run.s.rowText(20).substr(0, 76),
              "FILE_ID.DIZ was not added to TOOLS.ZIP; it is left in the current directory.");
    EXPECT_EQ(run.s.rowText(21), c.cause + std::string(80 - c.cause.size(), ' ')) << run.s.screenText();
    EXPECT_EQ(run.s.rowText(22), std::string(80, ' ')) << run.s.screenText();
    EXPECT_EQ(run.archived(), "<none>");
    const pid_t archiver = std::stoi(readFile(run.work / "started"));
    EXPECT_TRUE(eventually(run.s, [archiver] { return ::kill(archiver, 0) != 0; })) << "the archiver is left running";
    expectModesAsAtStart(run.s, c.what);
  }
}

// A second ending signal within the archiver's grace does not leave its group behind: the group is
// killed at once and the run ends as the first signal would have it.
TEST(ArchiverRun, ASecondSignalDuringTheGraceKillsTheArchiverAndTheRunEndsAsForTheFirst) {
  struct Case {
    const char* what;
    int first;   // 0: Ctrl+C typed
    int second;  // 0: Ctrl+C typed
    int status;
  };
  const Case cases[] = {
      {"Ctrl+C twice", 0, 0, 128 + SIGINT},
      {"SIGTERM twice", SIGTERM, SIGTERM, 128 + SIGTERM},
      {"Ctrl+C, then SIGTERM", 0, SIGTERM, 128 + SIGINT},
  };
  auto send = [](PtySession& s, int signal) {
    if (signal == 0) {
      s.type("\x03");
    } else {
      s.sendSignal(signal);
    }
  };
  // It notes each signal that reaches it and goes on.
  const std::string script =
      "trap 'echo >> signalled' INT TERM\necho $$ > started\nwhile :; do sleep 1; done\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ArchiverSession run([&script](const fs::path& dir) { return standIn(dir, script, false); });
    run.reachArchiver();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(eventually(run.s, [&] { return !readFile(run.work / "started").empty(); }));
    send(run.s, c.first);
    ASSERT_TRUE(eventually(run.s, [&] { return !readFile(run.work / "signalled").empty(); }));
    send(run.s, c.second);
    const ExitStatus status = run.s.waitExit(6s);
    ASSERT_TRUE(status.ended) << "still running\n" << run.s.screenText();
    EXPECT_EQ(status.signal, 0);
    EXPECT_EQ(status.code, c.status);
    const pid_t archiver = std::stoi(readFile(run.work / "started"));
    EXPECT_TRUE(eventually(run.s, [archiver] { return ::kill(archiver, 0) != 0; })) << "the archiver is left running";
    EXPECT_FALSE(run.s.screenContains("THANK YOU")) << run.s.screenText();
    EXPECT_EQ(run.s.rowText(20).substr(0, 76),
              "FILE_ID.DIZ was not added to TOOLS.ZIP; it is left in the current directory.");
    EXPECT_NE(run.s.rowText(21).find("while the archiver ran."), std::string::npos) << run.s.screenText();
    expectModesAsAtStart(run.s, c.what);
  }
}

// A stand-in archiver whose script waits at the gate wherever it reads a line from "$OKQ_TEST_GATE".
struct GatedArchiver {
  std::unique_ptr<ArchiverGate> gate;
  std::unique_ptr<ArchiverSession> run;

  explicit GatedArchiver(const std::string& script, bool underJobShell = false) {
    run = std::make_unique<ArchiverSession>(
        [&](const fs::path& dir) {
          gate = std::make_unique<ArchiverGate>(dir);
          standIn(dir, script, false);
          return gate->env();
        },
        underJobShell);
  }
};

// An archiver that asks on the terminal: it starts, waits at the gate, then asks its question on
// /dev/tty (by default with a plain read, which works whatever modes it finds, and then writes more
// lines there than the work window holds) and acts on the answer, which it also leaves in the file
// "answer".
struct AskingArchiver : GatedArchiver {
  static constexpr const char* kQuestion = "Replace FILE_ID.DIZ in the archive? [y/n] ";
  static std::string plainQuestion() {
    return "printf '" + std::string(kQuestion) + "' > /dev/tty\nread answer < /dev/tty\necho \"$answer\" > answer\n"
           "i=1\nwhile [ $i -le 12 ]; do echo \"PKZIP: answered $i\" > /dev/tty; i=$((i + 1)); done\n";
  }

  // `asks` puts `question` on the terminal and leaves the answer in "answer"; the archiver adds
  // the description when the answer is `wanted`.
  explicit AskingArchiver(bool underJobShell = false, const std::string& asks = plainQuestion(),
                          const std::string& question = kQuestion, const std::string& wanted = "y")
      : GatedArchiver(": > \"$OKQ_TEST_GATE.started\"\nread passage < \"$OKQ_TEST_GATE\"\n" + asks +
                          "if [ \"$(cat answer)\" = " + wanted + " ]; then exec \"$OKQ_REAL_PKZIP\" \"$@\"; fi\nexit 1\n",
                      underJobShell),
        question_(question) {}
  // Up to the question, with keys typed while the archiver ran and before it asked: a whole line
  // and the start of another, which the terminal holds apart while it edits lines.
  void reachQuestion() {
    run->reachArchiver();
    if (::testing::Test::HasFatalFailure()) return;
    PtySession& s = run->s;
    ASSERT_TRUE(eventually(s, [&] { return gate->started(); }));
    s.type("n" + std::string(kKeyEnter) + "n");
    // Typed in one write, they arrive together; a line not yet ended is not counted while the
    // terminal edits lines.
    ASSERT_TRUE(eventually(s, [&] { return s.inputWaiting() > 0; })) << "the keys are not waiting in the terminal";
    gate->open();
    ASSERT_TRUE(s.waitForText(question_)) << "the question does not show\n" << s.screenText();
    // Typing is the archiver's once it has the terminal.
    ASSERT_TRUE(eventually(s, [&] { return s.foregroundGroup() > 0 && s.foregroundGroup() != s.pid(); }))
        << "the archiver was not given the terminal\n" << s.screenText();
  }

 private:
  std::string question_;
};

// Its lines after the answer scroll below the progress line only, as the quiet archiver's do.
TEST(ArchiverRun, AnArchiverThatAsksOnTheTerminalIsAnsweredThereAndAKeyTypedBeforeIsNotTheAnswer) {
  AskingArchiver asking;
  asking.reachQuestion();
  if (HasFatalFailure()) return;
  PtySession& s = asking.run->s;
  // It has the terminal as in the shell: what is typed shows after the question.
  s.type("y");
  ASSERT_TRUE(s.waitForText(std::string(AskingArchiver::kQuestion) + "y")) << "no echo\n" << s.screenText();
  s.type(kKeyEnter);
  ASSERT_TRUE(waitForClosingScreen(s)) << s.screenText();
  const ExitStatus status = s.waitExit(20s);
  ASSERT_TRUE(status.ended) << s.screenText();
  EXPECT_EQ(status.code, 0) << s.screenText();
  EXPECT_EQ(readFile(asking.run->work / "answer"), "y\n");
  EXPECT_EQ(asking.run->archived(), "HI\r\n");
  EXPECT_EQ(s.scrollbackLines(), 0u) << "what it wrote on the terminal scrolled more than the work window";
  expectModesAsAtStart(s, "after the run");
}

// An archiver that reads the terminal's modes before it changes them for a password (Python's
// getpass; `stty -echo`) finds modes that end a line at Enter: the password typed with Enter is its
// answer, and the keys typed before it asked are not part of it.
TEST(ArchiverRun, AnArchiverThatSetsPasswordModesFromTheModesItReadIsAnsweredWithEnter) {
  struct Case {
    const char* what;
    std::string asks;
  };
  const Case cases[] = {
      {"getpass", "python3 -c 'import getpass; open(\"answer\", \"w\").write(getpass.getpass(\"Password: \"))'\n"},
      {"stty -echo; read",
       "stty -echo < /dev/tty\nprintf 'Password: ' > /dev/tty\nread answer < /dev/tty\nstty echo < /dev/tty\n"
       "printf '%s' \"$answer\" > answer\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AskingArchiver asking(false, c.asks, "Password: ", "secret");
    asking.reachQuestion();
    if (HasFatalFailure()) return;
    PtySession& s = asking.run->s;
    // What it set is what it read without echo: the lines of the start, Enter their end.
    const std::optional<termios> set = s.termiosNow();
    ASSERT_TRUE(set.has_value());
    EXPECT_EQ(set->c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON));
    EXPECT_EQ(set->c_iflag & ICRNL, s.termiosAtStart().c_iflag & ICRNL);
    s.type("secret" + std::string(kKeyEnter));
    ASSERT_TRUE(waitForClosingScreen(s)) << "the answer did not end its line\n" << s.screenText();
    const ExitStatus status = s.waitExit(20s);
    ASSERT_TRUE(status.ended) << s.screenText();
    EXPECT_EQ(status.code, 0) << s.screenText();
    EXPECT_EQ(readFile(asking.run->work / "answer"), "secret");
    EXPECT_EQ(asking.run->archived(), "HI\r\n");
    expectModesAsAtStart(s, c.what);
  }
}

// Ctrl+C at the question reaches the archiver, which ends by it: the run ends as for a Ctrl+C while
// the archiver runs quietly.
TEST(ArchiverRun, CtrlCAtAnArchiversQuestionEndsItAndTheRunWith130) {
  AskingArchiver asking;
  asking.reachQuestion();
  if (HasFatalFailure()) return;
  PtySession& s = asking.run->s;
  s.type("\x03");
  const ExitStatus status = s.waitExit(6s);
  ASSERT_TRUE(status.ended) << "still running\n" << s.screenText();
  EXPECT_EQ(status.code, 128 + SIGINT);
  EXPECT_FALSE(s.screenContains("THANK YOU")) << s.screenText();
  EXPECT_EQ(s.rowText(20).substr(0, 76), "FILE_ID.DIZ was not added to TOOLS.ZIP; it is left in the current directory.");
  const std::string cause = "The command shell was ended by Ctrl+C while the archiver ran.";
  EXPECT_EQ(s.rowText(21), cause + std::string(80 - cause.size(), ' ')) << s.screenText();
  EXPECT_EQ(s.rowText(22), std::string(80, ' ')) << s.screenText();
  EXPECT_FALSE(fs::exists(asking.run->work / "answer")) << "it was answered";
  EXPECT_EQ(readFile(asking.run->work / "FILE_ID.DIZ"), "HI\r\n");
  expectModesAsAtStart(s, "after Ctrl+C");
}

// A crash while the archiver has the terminal still leaves the terminal as it was found: the
// restore runs with the program in the background, where changing the modes would stop it.
TEST(ArchiverRun, ACrashWhileAnAskingArchiverHasTheTerminalStillRestoresItAndEnds) {
  AskingArchiver asking(true);
  asking.reachQuestion();
  if (HasFatalFailure()) return;
  PtySession& s = asking.run->s;
  // The shell's one job is the program.
  const std::string shell = std::to_string(s.pid());
  std::ifstream children("/proc/" + shell + "/task/" + shell + "/children");
  pid_t program = 0;
  ASSERT_TRUE(children >> program) << "the shell has no job";
  ASSERT_TRUE(eventually(s, [&] { return s.foregroundGroup() > 0 && s.foregroundGroup() != program; }))
      << "the archiver was not given the terminal\n" << s.screenText();
  ASSERT_EQ(kill(program, SIGABRT), 0);  // a crash that no sanitizer takes for its own
  const ExitStatus status = s.waitExit(6s);
  ASSERT_TRUE(status.ended) << s.screenText();
  EXPECT_EQ(status.code, 128 + SIGABRT) << "the shell's job did not end by the crash (stopped in its restore?)";
  expectModesAsAtStart(s, "after the crash");
  expectWholeScreenScrolls(s, "after the crash");
}

// What the archiver writes to its standard error shows as text in the progress screen's colours: a
// character split between two writes whole, the controls that would act on the terminal (ESC, C1's
// CSI and OSC, BEL) as '?', a tab as a tab.
TEST(ArchiverRun, ItsStandardErrorShowsAsTextInTheProgressScreensColours) {
  GatedArchiver gated("printf 'PKZIP: caf\\303' >&2\nread passage < \"$OKQ_TEST_GATE\"\n"
                      "printf '\\251 \\302\\23331m \\033[2J \\302\\2350;x\\007\\tend\\n' >&2\n"
                      "read passage < \"$OKQ_TEST_GATE\"\nexec \"$OKQ_REAL_PKZIP\" \"$@\"\n");
  ArchiverSession& run = *gated.run;
  run.reachArchiver();
  if (HasFatalFailure()) return;
  // The first half of the character is in, the rest is still to come.
  ASSERT_TRUE(run.s.waitFor([](const PtySession& p) { return shows(p, 16, 1, U"PKZIP: caf "); })) << run.s.screenText();
  gated.gate->open();
  const std::u32string line = U"PKZIP: caf\u00e9 ?31m ?[2J ?0;x?";
  ASSERT_TRUE(run.s.waitFor([&](const PtySession& p) { return shows(p, 16, 1, line); }))
      << run.s.screenText();
  // The tab moves on to column 33; what it passes over keeps the colours already there.
  ASSERT_TRUE(run.s.waitFor([](const PtySession& p) { return shows(p, 16, 33, U"end"); })) << run.s.screenText();
  EXPECT_TRUE(shows(run.s, 15, 24, kProgressLine)) << "the screen was cleared\n" << run.s.screenText();
  EXPECT_EQ(spanMismatches(run.s, {{16, 1, line, 0, 7}, {16, 33, U"end", 0, 7}}, Depth::Palette256), "");
  gated.gate->open();
  ASSERT_TRUE(waitForClosingScreen(run.s)) << run.s.screenText();
  EXPECT_EQ(run.s.waitExit(20s).code, 0);
}

// A window made too small while the archiver runs shows the notice; large enough again, the progress
// screen comes back with what the archiver wrote meanwhile below it.
TEST(ArchiverRun, AWindowMadeTooSmallWhileItRunsShowsTheNoticeAndTheScreenComesBack) {
  GatedArchiver gated("echo 'PKZIP: first' >&2\nread passage < \"$OKQ_TEST_GATE\"\n"
                      "echo 'PKZIP: second' >&2\n: > written\nread passage < \"$OKQ_TEST_GATE\"\n"
                      "exec \"$OKQ_REAL_PKZIP\" \"$@\"\n");
  ArchiverGate& gate = *gated.gate;
  ArchiverSession& run = *gated.run;
  run.reachArchiver();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(run.s.waitFor([](const PtySession& p) { return shows(p, 16, 1, U"PKZIP: first"); })) << run.s.screenText();
  run.s.resize(20, 60);
  ASSERT_TRUE(run.s.waitForText("Please make this window at least 80 x 24")) << run.s.screenText();
  EXPECT_TRUE(run.s.screenContains("(it is now 60 x 20)")) << run.s.screenText();
  // What it writes under the notice waits for the screen.
  gate.open();
  ASSERT_TRUE(eventually(run.s, [&] { return fs::exists(run.work / "written"); }));
  drain(run.s, 200ms);
  EXPECT_FALSE(run.s.screenContains("PKZIP: second")) << run.s.screenText();
  run.s.resize(25, 80);
  ASSERT_TRUE(run.s.waitFor([](const PtySession& p) { return shows(p, 17, 1, U"PKZIP: second"); })) << run.s.screenText();
  EXPECT_TRUE(shows(run.s, 15, 24, kProgressLine)) << run.s.screenText();
  EXPECT_TRUE(shows(run.s, 16, 1, U"PKZIP: first")) << run.s.screenText();
  EXPECT_TRUE(shows(run.s, 3, 7, U"ZEPHYRA SOFTWARE'S")) << run.s.screenText();
  EXPECT_FALSE(run.s.screenContains("Please make this window")) << run.s.screenText();
  gate.open();
  ASSERT_TRUE(waitForClosingScreen(run.s)) << run.s.screenText();
  const ExitStatus status = run.s.waitExit(20s);
  ASSERT_TRUE(status.ended) << run.s.screenText();
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(run.archived(), "HI\r\n");
}

}  // namespace
}  // namespace okq::e2e
