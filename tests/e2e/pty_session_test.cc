// The harness itself, driven with small shell programs whose output is known byte for byte, so a fault
// in the pty plumbing or in reading libvterm back shows here rather than as a puzzling product failure.
#include "e2e/pty_session.hh"

#include <dirent.h>
#include <signal.h>

#include <array>
#include <cerrno>
#include <optional>

#include <gtest/gtest.h>

namespace okq::e2e {
namespace {

// The script goes to sh as one -c argument, so quotes and escapes in it are the shell's to
// interpret, and rows, columns, environment and directory keep the PtyOptions defaults unless a
// test sets them afterwards.
PtyOptions shell(const std::string& script) { return {.argv = {"/bin/sh", "-c", script}}; }

// Skips "." and ".." and counts the descriptor opendir() itself holds, so the result is one too
// high; two calls compared with each other cancel that out.
int openFdCount() {
  int count = 0;
  DIR* dir = ::opendir("/proc/self/fd");
  while (dirent* entry = ::readdir(dir)) count += entry->d_name[0] != '.';
  ::closedir(dir);
  return count;
}

TEST(PtySession, ColoursGlyphsAndAttributesReadBackPerCell) {
  PtySession s;
  // The shell's printf turns \033 into ESC, while the box corner is already its three UTF-8 bytes
  // here. Each line resets its attributes before it ends, so one row's colours cannot leak into
  // the next.
  s.start(shell("printf '\\033[38;5;19;48;5;142mAB\\033[0m\\n"
                "\\033[34;103mC\\033[38;2;10;20;30mD\\033[0m\\n"
                "\\033[5;1;7m\xe2\x94\x8c\\033[0mx'"));
  ASSERT_TRUE(s.waitExit().ended);

  Cell a = s.cell(1, 1);
  EXPECT_EQ(a.text, U"A");
  EXPECT_EQ(a.fg.index, 19);
  EXPECT_EQ(a.bg.index, 142);
  EXPECT_FALSE(a.fg.isDefault);
  EXPECT_EQ(s.cell(1, 2).text, U"B");
  EXPECT_EQ(s.cell(1, 2).bg.index, 142);

  // Nothing was written to column 3, so it must read as a blank in default colours although its
  // neighbour has a palette background.
  Cell untouched = s.cell(1, 3);
  EXPECT_EQ(untouched.text, U" ");
  EXPECT_TRUE(untouched.fg.isDefault);
  EXPECT_TRUE(untouched.bg.isDefault);

  // The 16 colours of the text screen arrive as SGR 30-37 and 90-107.
  EXPECT_EQ(s.cell(2, 1).fg.index, 4);
  // SGR 103 is a bright background: 103 - 100 = 3, plus 8 for the bright half of the palette,
  // gives 11.
  EXPECT_EQ(s.cell(2, 1).bg.index, 11);
  Cell direct = s.cell(2, 2);
  // A colour given directly as RGB has no palette entry, so only the three components identify it.
  EXPECT_EQ(direct.fg.index, -1);
  EXPECT_EQ((std::array{direct.fg.red, direct.fg.green, direct.fg.blue}), (std::array<uint8_t, 3>{10, 20, 30}));

  Cell box = s.cell(3, 1);
  EXPECT_EQ(box.text, U"\u250c");
  EXPECT_TRUE(box.blink);
  EXPECT_TRUE(box.bold);
  EXPECT_TRUE(box.reverse);
  EXPECT_FALSE(s.cell(3, 2).blink);
  // Two glyphs and 78 blanks make 80 columns, though the string is 82 bytes long because the
  // corner takes three.
  EXPECT_EQ(s.rowText(3), "\u250cx" + std::string(78, ' '));
}

TEST(PtySession, ExitStatusCursorAndAllOutputAreThereOnceTheProgramEnds) {
  PtySession s;
  s.start(shell("printf 'abc\\ndef'; exit 3"));
  ExitStatus status = s.waitExit();
  ASSERT_TRUE(status.ended);
  EXPECT_EQ(status.code, 3);
  EXPECT_EQ(status.signal, 0);
  // No waitFor here: what the program wrote before it ended is read by waitExit itself.
  EXPECT_EQ(s.outputSinceMark(), "abc\r\ndef");
  // The terminal sends the newline as CR LF: 3 + 2 + 3 = 8 bytes.
  EXPECT_EQ(s.outputBytes(), 8u);
  EXPECT_EQ(s.rowText(2).substr(0, 4), "def ");
  EXPECT_EQ(s.cursor(), (CursorPos{2, 4}));
}

// What a test of the scroll-back stands on: a line that scrolls off the whole screen counts, one that
// scrolls off a region below its top does not; and writing to the terminal shows as output.
TEST(PtySession, LinesScrolledOffTheWholeScreenReachTheScrollBackAndThoseOfARegionBelowItsTopDoNot) {
  PtySession s;
  s.start(shell("printf '\\033[16;24r\\033[16;1H'; i=0; while [ $i -lt 30 ]; do echo region $i; i=$((i+1)); done"));
  ASSERT_TRUE(s.waitExit().ended);
  EXPECT_EQ(s.rowText(23).substr(0, 10), "region 29 ");
  EXPECT_EQ(s.scrollbackLines(), 0u);
  s.writeOutput("\033[r\033[25;1H");
  for (int i = 0; i < 30; ++i) s.writeOutput("whole " + std::to_string(i) + "\n");
  ASSERT_TRUE(s.waitFor([](const PtySession& p) { return p.rowText(24).substr(0, 9) == "whole 29 "; }));
  EXPECT_EQ(s.scrollbackLines(), 30u);
}

TEST(PtySession, LargeOutputIsNotLostAtExit) {
  PtySession s;
  s.start(shell("i=0; while [ $i -lt 2000 ]; do printf '%05d\\n' $i; i=$((i+1)); done; printf END"));
  ASSERT_TRUE(s.waitExit(20s).ended);
  // Each line is five digits plus CR LF, 7 bytes, so 14003 in all with END.
  EXPECT_EQ(s.outputBytes(), 2000u * 7 + 3);
  EXPECT_EQ(s.rowText(24).substr(0, 5), "01999");
  EXPECT_EQ(s.rowText(25).substr(0, 3), "END");
}

TEST(PtySession, EnvironmentAndWorkingDirectoryAreTheOnesAskedFor) {
  PtySession s;
  PtyOptions options = shell("printf '%s|%s|%s\\n' \"$TERM\" \"${LANG-unset}\" \"$EXTRA\"; pwd");
  // A bare name must remove LANG from the base environment: ${LANG-unset} prints "unset" only for
  // a missing variable, not for an empty one.
  options.env = {"EXTRA=x y", "LANG"};
  options.cwd = "/usr/share";
  s.start(options);
  ASSERT_TRUE(s.waitExit().ended);
  EXPECT_EQ(s.rowText(1).substr(0, 25), "xterm-256color|unset|x y ");
  EXPECT_EQ(s.rowText(2).substr(0, 11), "/usr/share ");

  PtySession missing;
  // A failed exec happens in the child, yet it has to surface as an exception from start() and not
  // as an exit status.
  EXPECT_THROW(missing.start({.argv = {"/nonexistent/program"}}), std::runtime_error);
}

TEST(PtySession, ChildSeesTheSizeAndEachResize) {
  PtySession s;
  s.start(shell("stty size; trap 'stty size; printf \"\\033[$(tput lines);$(($(tput cols)-3))Hedge\"' WINCH;"
                "echo ready; until read line; do :; done; echo bye"));  // a trapped signal ends read
  // "ready" is printed after the trap is set, so a resize from here on cannot arrive before the
  // handler exists.
  ASSERT_TRUE(s.waitForText("ready")) << s.screenText();
  EXPECT_EQ(s.rowText(1).substr(0, 6), "25 80 ");

  s.resize(30, 100);
  ASSERT_TRUE(s.waitForText("30 100")) << s.screenText();
  ASSERT_TRUE(s.waitForText("edge")) << s.screenText();
  // At 100 columns the handler moves to column 100 - 3 = 97, offset 96 in the row, so the four
  // letters fill it exactly to the right margin.
  EXPECT_EQ(s.rowText(30).substr(96), "edge") << s.screenText();
  s.type(kKeyEnter);
  ASSERT_TRUE(s.waitForText("bye")) << s.screenText();
  EXPECT_EQ(s.waitExit().code, 0);
}

TEST(PtySession, AnswersTheProgramsCursorPositionQuery) {
  PtySession s;
  // Raw mode so the six-byte reply ESC [ 3 ; 7 R reaches dd without waiting for Enter.
  s.start(shell("saved=$(stty -g); stty raw -echo min 6; printf '\\033[3;7H\\033[6n';"
                "r=$(dd bs=6 count=1 2>/dev/null | tr '\\033' E); stty \"$saved\"; printf '\\033[5;1Hgot %s' \"$r\""));
  // tr replaced the reply's ESC with a printable E; otherwise the emulator would take the echoed
  // reply as a control sequence.
  ASSERT_TRUE(s.waitForText("got E[3;7R")) << s.screenText();
  EXPECT_EQ(s.waitExit().code, 0);
}

TEST(PtySession, TermiosComparisonTellsRestoredModesFromLeftRawMode) {
  struct Case {
    const char* script;
    bool restored;
  } const cases[] = {
      {"saved=$(stty -g); stty raw -echo; stty \"$saved\"", true},
      {"stty raw -echo", false},
      {"stty intr ^G", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    PtySession s;
    s.start(shell(c.script));
    ASSERT_TRUE(s.waitExit().ended);
    EXPECT_NE(s.termiosAtStart().c_lflag & ICANON, 0u);  // read before the child could change it
    std::optional<termios> after = s.termiosNow();
    ASSERT_TRUE(after.has_value());
    std::string diff = termiosDifference(s.termiosAtStart(), *after);
    // The last script changes one control character and no mode flag, so a comparison of the flags
    // alone would miss it.
    EXPECT_EQ(diff.empty(), c.restored) << diff;
  }
}

TEST(PtySession, SignalsAndHangUpEndTheChildAndWaitsKeepTheirDeadlines) {
  PtySession signalled;
  signalled.start({.argv = {"sleep", "30"}});
  EXPECT_FALSE(signalled.waitForText("never", 50ms));
  // A wait that gives up must leave the child unreaped and the session usable, since the same
  // session is signalled and waited for again below.
  EXPECT_FALSE(signalled.waitExit(50ms).ended);
  signalled.sendSignal(SIGTERM);
  ExitStatus status = signalled.waitExit();
  ASSERT_TRUE(status.ended);
  EXPECT_EQ(status.signal, SIGTERM);

  PtySession hungUp;
  // sleep does not read the terminal, so only the hang-up signal can end it.
  hungUp.start(shell("echo ready; exec sleep 30"));
  ASSERT_TRUE(hungUp.waitForText("ready"));
  hungUp.hangUp();
  EXPECT_EQ(hungUp.waitExit().signal, SIGHUP);
}

TEST(PtySession, DestructorReapsARunningChildAndClosesItsDescriptors) {
  int fdsBefore = openFdCount();
  pid_t pid;
  {
    PtySession s;
    // The second command keeps the shell from replacing itself with the first sleep, so there can
    // be a process group to kill and not just one process.
    s.start(shell("sleep 30; sleep 30"));
    pid = s.pid();
  }
  EXPECT_EQ(::kill(pid, 0), -1);  // a zombie would still answer
  // ESRCH says the process is gone; EPERM would also make kill() return -1 but mean that it
  // exists.
  EXPECT_EQ(errno, ESRCH);
  EXPECT_EQ(openFdCount(), fdsBefore);
}

}  // namespace
}  // namespace okq::e2e
