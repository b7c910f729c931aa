// The console operations on the headless device: ranges, the fatal report,
// keys and the F1 trap, line input, tones, the clock, the shell command and
// the file.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "console/ticks.hh"
#include "file_failure_print.hh"
#include "headless_fixture.hh"
#include "hosts/posix/posix_host.hh"
#include "hosts/posix/run_signals.hh"
#include "hosts/posix/text_file.hh"
#include "lowered_limit.hh"

namespace okq {
namespace {

using testkit::HeadlessTest;
using testkit::readFile;

// Device times are in microseconds, so 500 * kMs is half a second.
constexpr int64_t kMs = 1000;
const Key kEnter = Key::character(13);

class ConsoleTest : public HeadlessTest {};

// Each case lies just past a limit that ValuesInRangeAreAccepted touches from inside, such as 36
// Hz here against 37 Hz there. A limit that moves has to change in both tests.
TEST_F(ConsoleTest, ValuesOutOfRangeEndTheRunWithIllegalFunctionCall) {
  // The row 11 case makes two calls: the first sets a valid window of rows 12 to 24, and only the
  // locate above it is refused.
  const std::pair<const char*, std::function<void()>> cases[] = {
      {"window top 0", [] { setTextWindow(0, 5); }},
      {"window bottom 26", [] { setTextWindow(1, 26); }},
      {"window upside down", [] { setTextWindow(9, 8); }},
      {"foreground 32", [] { setColor(32, kKeep); }},
      {"background 16", [] { setColor(kKeep, 16); }},
      {"negative colour", [] { setColor(-1, kKeep); }},
      {"row above the window", [] { setTextWindow(12, 24); locate(11, 1); }},
      {"row 26", [] { locate(26, 1); }},
      {"column 0", [] { locate(1, 0); }},
      {"column 81", [] { locate(1, 81); }},
      {"tone 36 Hz", [] { playTone(36, 1); }},
      {"tone 32768 Hz", [] { playTone(32768, 1); }},
      {"tone length -1", [] { playTone(440, -1); }},
      {"tone length 65536", [] { playTone(440, 65536); }},
  };
  for (const auto& [name, body] : cases) {
    SCOPED_TRACE(name);
    // The window is set before the cursor because an earlier case may have left it starting at row
    // 12, where locate(1, 1) would itself be refused.
    console.setTextWindow(1, 24);
    console.locate(1, 1);
    // Answers the report's key wait. With no key scripted the run would end with kExitHangup, not
    // kExitFailure.
    device.keyAfter(10 * kMs, Key::character('x'));
    EXPECT_EQ(runUntilEnd(body), kExitFailure);
    bool reported = false;
    // All rows are searched because the report starts below the cursor, and a case that sets a
    // window first may have moved it.
    for (int r = 1; r <= 25; ++r) reported = reported || text(r, 1, 21) == "Illegal function call";
    EXPECT_TRUE(reported);
  }
}

TEST_F(ConsoleTest, ValuesInRangeAreAccepted) {
  // The result -1 means that the body returned without ending the run, so one refused value among
  // these calls would show as an exit status instead.
  EXPECT_EQ(runUntilEnd([] {
              setTextWindow(25, 25);
              setTextWindow(1, 25);
              setColor(31, 15);
              setTextWindow(12, 24);
              locate(25, 80);
              locate(12, 1);
              playTone(37, 0);
              playTone(32767, 65535 / 10000.0);
              // Frequency 0 is accepted although 1 to 36 lie below the lowest pitch: it is a rest,
              // queued for its length like a tone, as TonesQueueOneAfterAnother shows.
              playTone(0, 0.7);
            }),
            -1);
}

// The cursor stands at row 15, column 13 after "abc", so the message must start a fresh row, 16.
// The locate(1, 1) that sets off the report is refused because the window starts at row 12.
TEST_F(ConsoleTest, FatalReportShowsTheMessageAndWaitsForAKey) {
  console.setTextWindow(12, 24);
  console.locate(15, 10);
  console.printText("abc", false);
  device.keyAt(500 * kMs, Key::character(' '));
  EXPECT_EQ(runUntilEnd([] { locate(1, 1); }), kExitFailure);
  EXPECT_EQ(text(16, 1, 21), "Illegal function call");
  EXPECT_EQ(text(17, 1, 31), "Hit any key to return to system");
  EXPECT_EQ(device.now(), 500 * kMs);  // the run ended with the key, not before
  EXPECT_TRUE(console.screen().cursorVisible());
}

TEST_F(ConsoleTest, AHangUpDuringTheReportsKeyWaitEndsWithTheHangUpsStatus) {
  // No key is scripted: the input closes while the report waits.
  EXPECT_EQ(runUntilEnd([] { locate(99, 1); }), kExitHangup);
  // The message is drawn before the wait for a key, so it is on the screen even though the run
  // ended by the hang-up.
  EXPECT_EQ(text(2, 1, 21), "Illegal function call");
}

// An empty read sleeps until a key comes or the device's next change of its
// own (here a quarter second), never longer and never past a key.
TEST_F(ConsoleTest, ReadKeyWakesAtTheKeyOrTheDevicesNextChangeAndGivesPcCodes) {
  // Both keys are due at 5 ms. The first read sleeps until then, the second returns at once with
  // no time passing, and the third finds nothing left and sleeps one idle interval.
  device.keyAt(5 * kMs, Key::character('a'));
  device.keyAt(5 * kMs, Key::extended(72));
  EXPECT_EQ(console.readKey(), "a");
  EXPECT_EQ(device.now(), 5 * kMs);
  // An extended key reads as two bytes, a zero and then the scan code (72 is 0x48). The explicit
  // length is needed because a string built from the bare literal would stop at the zero.
  EXPECT_EQ(console.readKey(), std::string("\0\x48", 2));
  EXPECT_EQ(device.now(), 5 * kMs);
  EXPECT_EQ(console.readKey(), "");
  EXPECT_EQ(device.now(), 5 * kMs + Device::kIdleWakeMicros);
}

// Trapping kF1 covers its Shift, Ctrl and Alt forms too. The read only takes the press out of the
// queue and records it; the handler waits for pollKeyTrap, so the caller decides at which point it
// may run.
TEST_F(ConsoleTest, TrappedF1IsNeverDeliveredAndRunsTheHandlerAtThePoll) {
  int runs = 0;
  console.trapKey(scan::kF1, [&] { ++runs; });
  for (uint8_t s : {scan::kF1, scan::kShiftF1, scan::kCtrlF1, scan::kAltF1}) {
    SCOPED_TRACE(int(s));
    // Both keys are due now, with F1 first. The read that meets F1 must return empty instead of
    // going on to the z, or the caller would have no chance to poll before the next key.
    device.keyAt(device.now(), Key::extended(s));
    device.keyAt(device.now(), Key::character('z'));
    EXPECT_EQ(console.readKey(), "");  // the F1: recorded, no key
    EXPECT_EQ(runs, 0);
    console.pollKeyTrap();
    EXPECT_EQ(runs, 1);
    // One press gives one run: the poll clears what the read recorded, so a second poll does
    // nothing.
    console.pollKeyTrap();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(console.readKey(), "z");
    runs = 0;
  }
}

// A press made inside the handler must be neither lost nor run nested. It stays in the queue, a
// later read records it, and the poll after that read runs the handler the second time.
TEST_F(ConsoleTest, F1PressedDuringTheHandlerRunsItAgain) {
  int runs = 0;
  console.trapKey(scan::kF1, [&] {
    // Only the first run scripts another press; without this test each run would add one more.
    if (++runs == 1) {
      device.keyAt(device.now() + kMs, Key::extended(scan::kF1));
      // The wait moves the device's clock on to the new press, 1 ms later, and ends there without
      // reading it, which leaves it for the next readKey.
      console.waitSecondsOrKey(1);
    }
  });
  device.keyAt(0, Key::extended(scan::kF1));
  EXPECT_EQ(console.readKey(), "");
  console.pollKeyTrap();
  // Still 1 after the poll: the press made meanwhile has not started a second run inside the
  // first.
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(console.readKey(), "");  // the press made during the handler
  console.pollKeyTrap();
  EXPECT_EQ(runs, 2);
}

TEST_F(ConsoleTest, TrapTakesOnlyF1) {
  // Answers the key wait of the report that refusing scan code 60 brings up.
  device.keyAt(0, Key::character('x'));
  EXPECT_EQ(runUntilEnd([] { trapKey(60, [] {}); }), kExitFailure);
}

// Backspace takes back the b, and the extended key adds nothing, so the line is "a" and then "c"
// to "p". Those 15 characters fill columns 36 to 50, and column 51 must stay blank.
TEST_F(ConsoleTest, ReadLineEchoesInTheCurrentColoursAndEndsOnTheNextRow) {
  console.setTextWindow(12, 24);
  console.setColor(0, 11);
  console.locate(16, 36);
  device.typeAt(10 * kMs, "ab", kMs);
  device.keyAfter(kMs, Key::character(8));
  device.typeAt(20 * kMs, "cdefghijklmnop", kMs);
  device.keyAfter(kMs, Key::extended(72));  // ignored
  device.keyAfter(kMs, kEnter);
  EXPECT_EQ(console.readLine(), "acdefghijklmnop");
  EXPECT_EQ(text(16, 36, 51), "acdefghijklmnop ");
  // Background 11 was set but the cells hold 3, which is 11 - 8: a background from 8 to 15 shows
  // as the one 8 below it.
  EXPECT_TRUE(testkit::cellsAre(console.screen(), 16, 36, 50, 0, 3));
  EXPECT_EQ(console.screen().cursorRow(), 17);
  EXPECT_EQ(console.screen().cursorColumn(), 1);
  // The cursor shows only while a line is being typed; readLine hides it again before it returns.
  EXPECT_FALSE(console.screen().cursorVisible());
  // The cursor showed while the line was typed.
  ASSERT_FALSE(device.frames().empty());
  EXPECT_TRUE(device.frames().front().screen.cursorVisible());
}

// A comma outside quotes separates two items, and readLine takes one, so the first line is
// refused. Within quotes the comma belongs to the text, and the quotes themselves are dropped from
// the result.
TEST_F(ConsoleTest, ReadLineRefusesASecondItemAndReadsAgainBelowTheMessage) {
  console.setTextWindow(12, 24);
  console.locate(16, 36);
  device.typeAt(0, "a,b\r");
  device.typeAt(10 * kMs, "\"a,b\"\r");
  EXPECT_EQ(console.readLine(), "a,b");
  EXPECT_EQ(text(17, 1, 16), "Redo from start ");
  // The message takes the row below the refused line and the new input starts at column 1 of the
  // row after it, not back at column 36. The refused text stays where it was typed.
  EXPECT_EQ(text(18, 1, 6), "\"a,b\" ");
  EXPECT_EQ(text(16, 36, 39), "a,b ");
}

TEST_F(ConsoleTest, ReadLineBackspaceReachesBackOverARowEnd) {
  console.setTextWindow(1, 24);
  // Two columns are left on row 5, so a and b fill columns 79 and 80 and c wraps to row 6. The
  // first backspace removes c, the second goes back over the row end to remove b, and Z takes its
  // place in column 80.
  console.locate(5, 79);
  device.typeAt(0, "abc");
  device.keyAfter(kMs, Key::character(127 == 127 ? 8 : 8));
  device.keyAfter(kMs, Key::character(8));
  device.keyAfter(kMs, Key::character('Z'));
  device.keyAfter(kMs, kEnter);
  EXPECT_EQ(console.readLine(), "aZ");
  EXPECT_EQ(text(5, 79, 80), "aZ");
  // The wrapped character must be blanked on the screen as well as dropped from the line.
  EXPECT_EQ(text(6, 1, 1), " ");
}

TEST_F(ConsoleTest, ReadLineTakesAtMost255Characters) {
  console.setTextWindow(1, 24);
  console.locate(1, 1);
  // Of the 300 characters 255 are kept and 45 refused, each with a bell. Enter is still taken when
  // the line is full.
  device.typeAt(0, std::string(300, 'q') + "\r");
  EXPECT_EQ(console.readLine(), std::string(255, 'q'));
  // One bell for each character refused past the 255th.
  EXPECT_EQ(device.bells(), 45);
}

// Ctrl+C ends the run through the same kind of report as a fatal error, with its own message and a
// wait for a key, but with kExitBreak as the status. The k is scripted to answer that wait.
TEST_F(ConsoleTest, CtrlCInReadLineEndsTheRunWithBreak) {
  console.setTextWindow(12, 24);
  console.locate(16, 36);
  device.typeAt(0, "ab\x03");
  device.keyAfter(kMs, Key::character('k'));
  EXPECT_EQ(runUntilEnd([] { readLine(); }), kExitBreak);
  EXPECT_EQ(text(17, 1, 7), "*Break*");
  EXPECT_EQ(text(18, 1, 31), "Hit any key to return to system");
}

// Each tone starts where the one before it ends: at 0, at one tick and at two ticks. The rest
// takes its place in the queue in the same way.
TEST_F(ConsoleTest, TonesQueueOneAfterAnother) {
  console.playTone(37, 1);
  // Taken between the first and second calls, so that it shows the first call alone used no time.
  const int64_t returned = device.now();
  console.playTone(37, 1);
  console.playTone(0, 0.7);
  const auto& h = recorded.tones();
  ASSERT_EQ(h.size(), 3u);
  EXPECT_EQ(returned, 0);  // the first tone does not wait
  EXPECT_EQ(h[0].startMicros, 0);
  EXPECT_EQ(h[0].lengthMicros, microsForTicks(1));
  EXPECT_EQ(h[1].startMicros, h[0].lengthMicros);
  EXPECT_EQ(h[2].startMicros, 2 * h[0].lengthMicros);
  EXPECT_EQ(h[2].frequency, 0);
  // A tick is 10/182 s, about 54,945 microseconds, so 0.7 of one is 38,461.5, rounded up.
  EXPECT_EQ(h[2].lengthMicros, 38'462);  // 0.7 ticks
}

TEST_F(ConsoleTest, WaitSecondsOrKeyLastsTheNearestTickCount) {
  console.waitSecondsOrKey(4);
  // 4 s at 18.2 ticks a second is 72.8 ticks. The nearest whole count is 73, so the wait lasts
  // slightly over 4 s.
  EXPECT_EQ(device.now(), microsForTicks(73));
}

// Only a key that arrives after the wait has begun ends it. Both keys are then read in the order
// they came, which shows that the wait took neither of them.
TEST_F(ConsoleTest, WaitEndsAtANewKeyAndLeavesItUnread) {
  device.keyAt(0, Key::character('e'));  // already waiting: does not count
  device.keyAt(700 * kMs, Key::character('n'));
  console.waitSecondsOrKey(4);
  EXPECT_EQ(device.now(), 700 * kMs);
  EXPECT_EQ(console.readKey(), "e");
  EXPECT_EQ(console.readKey(), "n");
}

// A trapped press ends the wait just as an ordinary key does, although readKey would not deliver
// it.
TEST_F(ConsoleTest, WaitEndsAtATrappedF1Too) {
  console.trapKey(scan::kF1, [] {});
  device.keyAt(300 * kMs, Key::extended(scan::kShiftF1));
  console.waitSecondsOrKey(4);
  EXPECT_EQ(device.now(), 300 * kMs);
}

TEST(ConsoleClock, ClockSecondsCountsTicksSinceMidnightAndWraps) {
  // The test makes its own device instead of using the fixture because it needs a start time just
  // before midnight.
  HeadlessDevice device(kMicrosPerDay - 100 * 1000);  // 0.1 s before midnight
  Console console(device.host(), device);
  const int64_t before = console.clockTicks();
  // A day holds 86,400 x 18.2 = 1,572,480 ticks. At 86,399.9 s the count is 1,572,478.18, cut down
  // to a whole tick.
  EXPECT_EQ(before, 1'572'478);
  // The clock moves in whole ticks of about 0.055 s, so the tolerance is a little more than one
  // tick.
  EXPECT_NEAR(console.clockSeconds(), 86399.9, 0.06);
  console.waitSecondsOrKey(0.5);
  // 0.5 s is 9.1 ticks, so the wait lasts 9 ticks, or 0.4945 s. That ends 0.3945 s after midnight,
  // which is 7.18 ticks and reads as 7, counted again from zero.
  EXPECT_EQ(console.clockTicks(), 7);  // 0.4 s after midnight
  EXPECT_DOUBLE_EQ(console.clockSeconds(), 7 * 10.0 / 182.0);
}

// No childRunner is set here, so a real shell runs and its exit status comes back through the
// host.
TEST_F(ConsoleTest, ShellCommandRunsThroughTheHostShell) {
  const ChildEnd result = console.runShellCommand("exit 7");
  ASSERT_EQ(device.host().children().size(), 1u);
  EXPECT_EQ(device.host().children()[0], (std::vector<std::string>{"/bin/sh", "-c", "exit 7"}));
  EXPECT_EQ(result.status, 7);
}

TEST(ConsoleShell, ComspecShellRunsWithSlashC) {
  HeadlessDevice device;
  device.host().childRunner = [](const std::vector<std::string>&) { return ChildResult{}; };
  device.host().commandShell = Shell{"/opt/dos/command.com"};
  Console console(device.host(), device);
  console.runShellCommand("PKZIP -M A.ZIP FILE_ID.DIZ > NUL");
  // A shell named command.com gets /C where /bin/sh gets -c. The command stays one argument with
  // its redirection in it, for the shell to interpret.
  EXPECT_EQ(device.host().children()[0],
            (std::vector<std::string>{"/opt/dos/command.com", "/C", "PKZIP -M A.ZIP FILE_ID.DIZ > NUL"}));
}

// A shell that cannot be started is a fatal error of the run, unlike a command that fails, whose
// status is handed back to the caller. The message depends on the reason the host gives.
TEST(ConsoleShell, AShellThatCannotStartEndsTheRun) {
  const std::pair<ChildResult::Outcome, std::string> cases[] = {
      {ChildResult::Outcome::NoMemory, "Out of memory"},
      {ChildResult::Outcome::CannotStart, "Illegal function call"},
  };
  for (const auto& [outcome, message] : cases) {
    HeadlessDevice device;
    // The lambda takes its own copy of the structured binding under a plain name.
    device.host().childRunner = [o = outcome](const std::vector<std::string>&) { return ChildResult{o, 0, {}, 0}; };
    device.keyAt(0, Key::character(' '));
    device.host().commandShell = Shell{"/nonexistent/shell"};
    Console console(device.host(), device);
    console.locate(1, 1);
    // Stays -1 if no RunEnd is thrown, so a call that simply returns fails the check below.
    int status = -1;
    try {
      console.runShellCommand("x");
    } catch (const RunEnd& end) {
      status = end.status;
    }
    EXPECT_EQ(status, kExitFailure);
    // The cursor was put on row 1, so the message starts on row 2.
    std::string row2;
    for (int c = 1; c <= static_cast<int>(message.size()); ++c) row2 += char(console.screen().cell(2, c).code);
    EXPECT_EQ(row2, message);
  }
  // And for real: a shell that does not exist.
  HeadlessDevice device;
  device.keyAt(0, Key::character(' '));
  device.host().commandShell = Shell{"/nonexistent/shell"};
  Console console(device.host(), device);
  EXPECT_THROW(console.runShellCommand("x"), RunEnd);
}

class TextFileTest : public HeadlessTest {
 protected:
  // The scratch directory is also the current directory, so the bare names the tests open land in
  // it. It must be declared before dir, which refers to its path.
  testkit::ScratchDirectory scratch{"okq_file"};
  const std::filesystem::path& dir = scratch.path();
};

TEST_F(TextFileTest, LinesEndWithCrLfAndAnEarlierFileIsReplaced) {
  {
    // The inner block closes the stream, so the old text is in the file before the console
    // replaces it.
    std::ofstream old(dir / "NOTES.TXT");
    old << "old content that is longer";
  }
  // The name is put into capitals before use: "Notes.txt" and later "notes.TXT" both mean
  // NOTES.TXT, and no file in the mixed spelling may appear.
  console.openTextFileForOutput("Notes.txt");
  console.writeLine("AB");
  // Control and high bytes and a trailing space must reach the file unchanged. With the two line
  // ends that makes 4 + 5 = 9 bytes.
  console.writeLine(std::string("\x01\xE9 ", 3));
  console.closeFile();
  EXPECT_EQ(readFile(dir / "NOTES.TXT"), std::string("AB\r\n\x01\xE9 \r\n", 9));
  // Opening and closing with no line written still replaces the earlier file, and leaves an empty
  // one.
  console.openTextFileForOutput("notes.TXT");
  console.closeFile();
  EXPECT_EQ(std::filesystem::file_size(dir / "NOTES.TXT"), 0u);
  EXPECT_FALSE(std::filesystem::exists(dir / "Notes.txt"));
}

// The new file takes the earlier one's permission bits whole, whatever the
// umask; with no earlier file, the umask decides.
TEST_F(TextFileTest, TheNewFileHasTheEarlierFilesPermissionBits) {
  // The umask of 027 would turn 0666 into 0640, so the results 0666 and 0751 below can only come
  // from the earlier file. It holds for the whole process and is therefore put back at the end.
  const mode_t previousMask = ::umask(027);
  // Writes NOTES.TXT over an earlier file of the given mode, or over none for nullopt, and returns
  // the new file's mode. The removal first keeps one call's result from becoming the next one's
  // earlier file.
  auto modeAfterWriting = [&](std::optional<mode_t> earlier) {
    std::filesystem::remove(dir / "NOTES.TXT");
    if (earlier) {
      std::ofstream(dir / "NOTES.TXT") << "earlier";
      ::chmod((dir / "NOTES.TXT").c_str(), *earlier);
    }
    TextFile file;
    EXPECT_EQ(file.open("NOTES.TXT"), std::nullopt);
    EXPECT_EQ(file.writeLine("new"), std::nullopt);
    EXPECT_EQ(file.close(), std::nullopt);
    EXPECT_EQ(readFile(dir / "NOTES.TXT"), "new\r\n");
    struct stat info {};
    EXPECT_EQ(::stat((dir / "NOTES.TXT").c_str(), &info), 0);
    // The mask keeps the set-id and sticky bits along with the permission bits, so that one passed
    // on by mistake would show.
    return info.st_mode & 07777;
  };
  EXPECT_EQ(modeAfterWriting(0600), 0600u);
  EXPECT_EQ(modeAfterWriting(0666), 0666u);
  EXPECT_EQ(modeAfterWriting(0751), 0751u);
  EXPECT_EQ(modeAfterWriting(06751), 0751u) << "the set-id bits never pass";
  EXPECT_EQ(modeAfterWriting(01666), 0666u) << "nor the sticky bit";
  EXPECT_EQ(modeAfterWriting(std::nullopt), 0640u);
  ::umask(previousMask);
}

// Whether the user `uid`, of the group `gid` alone, may open `path` with
// `flags`: asked by that user, in a process of their own.
bool userMayOpen(uid_t uid, gid_t gid, const std::filesystem::path& path, int flags) {
  const pid_t child = ::fork();
  // The change of user happens in a child because the test process could not take it back. The
  // child leaves by _exit so that it runs none of the test program's own clean-up.
  if (child == 0) {
    // The groups go first and the user last: once the process has given up root it may no longer
    // change its groups. A failed change gives status 2, which the caller sees as false, just like
    // a refused open.
    if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(2);
    ::_exit(::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC) >= 0 ? 0 : 1);
  }
  int status = 0;
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string accessListOf(const std::filesystem::path& file) {
  const std::filesystem::path listing = file.parent_path() / "acl.txt";
  // std::system gives back only a status, so the listing goes through a file. Errors are sent
  // there too, which puts getfacl's own words into the failure message.
  const std::string command = "getfacl -p '" + file.native() + "' > '" + listing.native() + "' 2>&1";
  const int status = std::system(command.c_str());
  std::string list = readFile(listing);
  // Removed at once, so that the directory holds again just what the test put there.
  std::filesystem::remove(listing);
  EXPECT_EQ(status, 0) << list << "(getfacl is Debian's acl, scripts/install-deps.sh)";
  return list;
}

// Another user who planted the earlier file (in a shared directory such as
// /tmp) must not be able to write the new one: they could put their own text
// in it before the archiver reads it.
TEST_F(TextFileTest, AnotherUsersEarlierFileLendsTheNewFileNoBits) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to plant a file as another user and to open it as one";
  constexpr uid_t kOther = 65534;
  // The directory is made with access for its owner alone. The other user must be able to enter
  // it, or the refusals below would come from the directory instead of the file's mode.
  std::filesystem::permissions(dir, std::filesystem::perms(01777));
  const mode_t previousMask = ::umask(022);
  const std::filesystem::path planted = dir / "FILE_ID.DIZ";
  for (const mode_t mode : {0666, 04777}) {
    SCOPED_TRACE(mode);
    std::ofstream(planted) << "the other user's";
    // The owner is changed before the mode because a change of owner may clear the set-id bits
    // that 04777 is meant to have.
    ASSERT_EQ(::chown(planted.c_str(), kOther, kOther), 0);
    ASSERT_EQ(::chmod(planted.c_str(), mode), 0);
    // Shows that the check can succeed at all for this user, so the EXPECT_FALSE after the write
    // means a real refusal.
    ASSERT_TRUE(userMayOpen(kOther, kOther, planted, O_WRONLY)) << "the other user cannot write their own file";

    TextFile file;
    ASSERT_EQ(file.open("FILE_ID.DIZ"), std::nullopt);
    EXPECT_EQ(file.writeLine("root's"), std::nullopt);
    ASSERT_EQ(file.close(), std::nullopt);

    struct stat info {};
    ASSERT_EQ(::stat(planted.c_str(), &info), 0);
    // The owner is now root, so the planted file was replaced by a new one and not written over in
    // place.
    EXPECT_EQ(info.st_uid, 0u);
    // 0666 less the umask 022 is 0644; neither 0666 nor 04777 has left a trace.
    EXPECT_EQ(info.st_mode & 07777, 0644u) << "the umask's, as for a new file";
    EXPECT_FALSE(userMayOpen(kOther, kOther, planted, O_WRONLY));
    EXPECT_EQ(readFile(planted), "root's\r\n");
  }
  ::umask(previousMask);
}

// The group bits of a file with an access list are its mask: taken alone
// they would let the file's whole group read it.
TEST_F(TextFileTest, AnEarlierFilesAccessListGoesOverWithItsBits) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to open the file as other users";
  constexpr uid_t kNamed = 65534;        // named in the list
  constexpr uid_t kGroupMember = 60003;  // no passwd entry
  const gid_t group = ::getegid();       // the file's, old and new: the runner's
  std::filesystem::permissions(dir, std::filesystem::perms(0755));
  const std::filesystem::path earlier = dir / "FILE_ID.DIZ";
  std::ofstream(earlier) << "earlier";
  // The mode 0600 gives the group nothing. Adding the named user's read then raises the mask,
  // which stat shows as the group bits, so the file looks like 0640. A new file given only those
  // bits would let the whole group read it.
  ASSERT_EQ(::chmod(earlier.c_str(), 0600), 0);
  ASSERT_EQ(std::system(("setfacl -m u:65534:r '" + earlier.native() + "'").c_str()), 0)
      << "the file system under " << dir << " keeps no access control lists: run the tests where it does (TMPDIR)";
  const std::string listBefore = accessListOf(earlier);
  // Checks that the entry was really stored, since the comparison after the write would also hold
  // between two files without one.
  ASSERT_NE(listBefore.find("user:nobody:r--"), std::string::npos) << listBefore;
  // These two checks fix who may read before the write: the named user may, a plain member of the
  // group may not. The same pair is asked again afterwards.
  ASSERT_TRUE(userMayOpen(kNamed, kNamed, earlier, O_RDONLY));
  ASSERT_FALSE(userMayOpen(kGroupMember, group, earlier, O_RDONLY));

  TextFile file;
  ASSERT_EQ(file.open("FILE_ID.DIZ"), std::nullopt);
  EXPECT_EQ(file.writeLine("new"), std::nullopt);
  ASSERT_EQ(file.close(), std::nullopt);

  EXPECT_EQ(readFile(earlier), "new\r\n");
  // The listing also names the owner and the group, so this compares those as well as the entries.
  EXPECT_EQ(accessListOf(earlier), listBefore);
  EXPECT_TRUE(userMayOpen(kNamed, kNamed, earlier, O_RDONLY));
  EXPECT_FALSE(userMayOpen(kGroupMember, group, earlier, O_RDONLY)) << "the group gained read";
}

TEST_F(TextFileTest, FailuresEndTheRunWithAMessageForTheCause) {
  // Made in capitals because the name "isdir" is put into capitals before it is opened.
  std::filesystem::create_directory(dir / "ISDIR");
  const std::pair<std::string, std::string> cases[] = {
      {"isdir", "Path/File access error"},
      {"missing/file.txt", "Path not found"},
  };
  for (const auto& [name, message] : cases) {
    SCOPED_TRACE(name);
    // Puts the report's message on row 2 for each case, wherever the last report left the cursor.
    console.locate(1, 1);
    device.keyAfter(kMs, Key::character(' '));
    EXPECT_EQ(runUntilEnd([n = name] { openTextFileForOutput(n); }), kExitFailure);
    EXPECT_EQ(text(2, 1, static_cast<int>(message.size())), message);
  }
  // The mapping is asked directly for causes that are hard to bring about in a test. A used-up
  // quota counts as a full disk, and a read-only file system as denied access.
  EXPECT_EQ(TextFile::failureFor(ENOSPC), FileFailure::kDiskFull);
  EXPECT_EQ(TextFile::failureFor(EDQUOT), FileFailure::kDiskFull);
  EXPECT_EQ(TextFile::failureFor(EACCES), FileFailure::kAccessDenied);
  EXPECT_EQ(TextFile::failureFor(EROFS), FileFailure::kAccessDenied);
  EXPECT_EQ(TextFile::failureFor(EMFILE), FileFailure::kTooManyFiles);
}

// With no descriptor left for the process, the name's directory cannot be
// opened: the report says so, in DOS's words.
TEST_F(TextFileTest, NoDescriptorLeftIsReportedAsTooManyFiles) {
  if (sanitizersNeedDescriptors()) GTEST_SKIP() << "the sanitizers need descriptors of their own";
  // dup gives the lowest free descriptor number, which is then used as the limit. If it is 7, then
  // 0 to 6 are in use and the next open would need 7, which a limit of 7 does not allow.
  const int lowestFree = ::dup(0);
  ASSERT_GE(lowestFree, 0);
  ::close(lowestFree);
  console.locate(1, 1);
  device.keyAfter(kMs, Key::character(' '));
  int status;
  {
    // The block keeps the limit to the one call under test; the checks come after it.
    const LoweredLimit noneLeft(RLIMIT_NOFILE, static_cast<rlim_t>(lowestFree));
    status = runUntilEnd([] { openTextFileForOutput("NOTES.TXT"); });
  }
  EXPECT_EQ(status, kExitFailure);
  EXPECT_EQ(text(2, 1, 14), "Too many files");
  EXPECT_FALSE(std::filesystem::exists(dir / "NOTES.TXT"));
}

// The file-size limit fails a write as a full disk does (EFBIG), without a
// device of that kind, so the failure is seen in the new file, not at the name.
TEST_F(TextFileTest, AFullDiskIsReportedAsDiskFullAndLeavesTheEarlierFileAsItWas) {
  std::ofstream(dir / "NOTES.TXT") << "earlier";
  TextFile file;
  // The results are kept and checked after the block, because the size limit holds for the whole
  // process and would also catch the checks' own output if that went to a file.
  std::optional<FileFailure> opened, written, closed;
  {
    // With a limit of 0 the file can still be created but not one byte written to it. The line
    // sits in the buffer, so the failure first shows at close, which is why the caller must look
    // at close's result.
    const LoweredLimit noRoom(RLIMIT_FSIZE, 0);
    opened = file.open("NOTES.TXT");
    written = file.writeLine("x");  // buffered
    closed = file.close();
  }
  EXPECT_EQ(opened, std::nullopt);
  EXPECT_EQ(written, std::nullopt);
  EXPECT_EQ(closed, FileFailure::kDiskFull);
  // A write that failed for lack of room must not be taken for one broken off by a signal.
  EXPECT_FALSE(file.interrupted());
  EXPECT_EQ(readFile(dir / "NOTES.TXT"), "earlier");
  // One entry means that the unfinished new file was removed as well.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);
}

// However the file is left unfinished (a fatal report, the end of its
// owner), the new file goes and the earlier one stays.
TEST_F(TextFileTest, AnUnfinishedFileLeavesNothingBehind) {
  std::ofstream(dir / "NOTES.TXT") << "earlier";
  // Checks both halves of the rule: the earlier text is unchanged, and no second name is left in
  // the directory.
  auto onlyTheEarlierFile = [&] {
    EXPECT_EQ(readFile(dir / "NOTES.TXT"), "earlier");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);
  };
  {
    // The first way of being left unfinished: the file goes out of scope with no close, and its
    // destructor must clear up.
    TextFile file;
    ASSERT_EQ(file.open("NOTES.TXT"), std::nullopt);
    EXPECT_EQ(file.writeLine("new"), std::nullopt);
    // While it is being written the new file stands beside the earlier one under a name of its
    // own, so NOTES.TXT keeps its old content until close.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 2);
    // What a run killed meanwhile leaves: the name the README gives.
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      const std::string name = entry.path().filename().string();
      if (name == "NOTES.TXT") continue;
      EXPECT_TRUE(name.starts_with("NOTES.TXT.okquill-new-")) << name;
      // The fixed part of the name is followed by six more characters.
      EXPECT_EQ(name.size(), std::string("NOTES.TXT.okquill-new-").size() + 6) << name;
    }
  }
  onlyTheEarlierFile();
  console.openTextFileForOutput("NOTES.TXT");
  console.writeLine("new");
  device.keyAfter(kMs, Key::character(' '));
  // The second way: a fatal report ends the run while the console still has the file open. The
  // scripted space answers the report.
  EXPECT_EQ(runUntilEnd([] { theConsole().fatalError("Illegal function call"); }), kExitFailure);
  onlyTheEarlierFile();
  TextFile file;
  ASSERT_EQ(file.open("NOTES.TXT"), std::nullopt);
  // The third way goes through the record that run_signals keeps of the file being written,
  // without the TextFile object, which is still alive here and is destroyed only after its file
  // has gone.
  run_signals::unfinishedFile().removeUnlessPlaced();  // what a signal handler does before the process ends
  onlyTheEarlierFile();
}
}  // namespace
}  // namespace okq
