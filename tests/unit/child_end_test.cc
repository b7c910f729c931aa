// A child's end as the screens are told it, read once for every host from
// what the host says its statuses carry: a POSIX shell's 127 and 128 + n, a
// COMSPEC's or Windows' plain statuses, the page's shell's not found.
#include "console/child_end.hh"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

namespace okq {
namespace {

std::string words(int signal) { return signal == 9 ? "Killed" : signal == 15 ? "Terminated" : ""; }

const EndReading kPosixShell{.notFoundStatus = 127, .signalStatusBase = 128, .signalWords = words};
const EndReading kPlainStatuses{.signalWords = words};
const EndReading kPageShell{.notFoundStatus = 127};

using Outcome = ChildResult::Outcome;
using Kind = ChildEnd::Kind;

TEST(ChildEnd, EachHostsStatusesReadAsTheirShellMeansThem) {
  struct Case {
    const char* what;
    EndReading reading;
    Outcome outcome;
    int status;
    Kind kind;
    int exitStatus;
    std::string cause;
    std::string causeWords;
  };
  const std::vector<Case> cases = {
      {"a plain exit", kPosixShell, Outcome::Exited, 3, Kind::Exited, 3, "", ""},
      {"the shell's not found", kPosixShell, Outcome::Exited, 127, Kind::NotFound, 0, "", ""},
      {"the shell's 128 + 9", kPosixShell, Outcome::Exited, 137, Kind::EndedBy, 0, "signal 9 (Killed)", "Killed"},
      {"128 itself is a status", kPosixShell, Outcome::Exited, 128, Kind::Exited, 128, "", ""},
      {"a signal without words", kPosixShell, Outcome::Exited, 128 + 7, Kind::EndedBy, 0, "signal 7", ""},
      {"the shell itself signalled", kPosixShell, Outcome::Signalled, 15, Kind::ShellEndedBy, 0,
       "signal 15 (Terminated)", "Terminated"},
      {"127 from a COMSPEC", kPlainStatuses, Outcome::Exited, 127, Kind::Exited, 127, "", ""},
      {"137 from a COMSPEC", kPlainStatuses, Outcome::Exited, 137, Kind::Exited, 137, "", ""},
      {"Windows' ended shell", kPlainStatuses, Outcome::Signalled, 9, Kind::ShellEndedBy, 0, "signal 9 (Killed)",
       "Killed"},
      {"the page's not found", kPageShell, Outcome::Exited, 127, Kind::NotFound, 0, "", ""},
      {"the page's 137 is a status", kPageShell, Outcome::Exited, 137, Kind::Exited, 137, "", ""},
  };
  for (const Case& c : cases) {
    ChildResult result;
    result.outcome = c.outcome;
    result.status = c.status;
    result.stderrTail = {"PKZIP: last words"};
    const ChildEnd end = describeEnd(result, c.reading);
    EXPECT_EQ(end.kind, c.kind) << c.what;
    EXPECT_EQ(end.status, c.exitStatus) << c.what;
    EXPECT_EQ(end.cause, c.cause) << c.what;
    EXPECT_EQ(end.causeWords, c.causeWords) << c.what;
    EXPECT_EQ(end.stderrTail, result.stderrTail) << c.what;
    EXPECT_FALSE(end.interrupted()) << c.what;
  }
}

TEST(ChildEnd, ASignalForTheRunIsNamedAndEndsItWith128PlusItsNumber) {
  ChildResult result;
  result.status = 0;
  result.interruptedBy = 15;
  for (const EndReading& reading : {kPosixShell, kPlainStatuses}) {
    const ChildEnd end = describeEnd(result, reading);
    EXPECT_TRUE(end.interrupted());
    EXPECT_EQ(end.interruptedBy, "signal 15 (Terminated)");
    EXPECT_EQ(end.interruptedStatus, 143);
    EXPECT_TRUE(end.exitedWith(0));
  }
  EXPECT_EQ(describeEnd(result, kPageShell).interruptedBy, "signal 15");
}

// Where more than one key sends the break (Windows: Ctrl+C and Ctrl+Break),
// the run's interruption is named by the key the host says was pressed, as
// what ended the shell too, and ends the run with 130 all the same.
TEST(ChildEnd, ABreakIsNamedByTheKeyTheHostSaysWasPressed) {
  ChildResult result;
  result.outcome = Outcome::Signalled;
  result.status = SIGINT;
  result.interruptedBy = SIGINT;
  EndReading reading = kPlainStatuses;
  reading.breakKey = [] { return std::string("Ctrl+Break"); };
  const ChildEnd end = describeEnd(result, reading);
  EXPECT_EQ(end.interruptedBy, "Ctrl+Break");
  EXPECT_EQ(end.kind, Kind::ShellEndedBy);
  EXPECT_EQ(end.cause, "Ctrl+Break");
  EXPECT_TRUE(end.endedByInterruption);
  EXPECT_EQ(end.interruptedStatus, 130);
}

// The signal that Ctrl+C sends for the run is named by the key; where that
// signal is also what ended the shell or the program it ran, the end is
// named as the interruption and said to be it. (Signals 9 and 15 by number:
// the Windows build has no SIGKILL.)
TEST(ChildEnd, CtrlCIsNamedByItsKeyAndAnEndByTheRunsSignalIsToldAsThatEnd) {
  struct Case {
    const char* what;
    Outcome outcome;
    int status;
    int interruptedBy;
    Kind kind;
    std::string cause;
    bool endedByInterruption;
  };
  const Case cases[] = {
      {"Ctrl+C ended the shell", Outcome::Signalled, SIGINT, SIGINT, Kind::ShellEndedBy, "Ctrl+C", true},
      {"Ctrl+C ended the program (128 + 2)", Outcome::Exited, 128 + SIGINT, SIGINT, Kind::EndedBy, "Ctrl+C", true},
      {"Ctrl+C, the shell killed", Outcome::Signalled, 9, SIGINT, Kind::ShellEndedBy, "signal 9 (Killed)", false},
      {"SIGTERM ended the shell", Outcome::Signalled, 15, 15, Kind::ShellEndedBy, "signal 15 (Terminated)", true},
      {"Ctrl+C, the program exited", Outcome::Exited, 0, SIGINT, Kind::Exited, "", false},
  };
  for (const Case& c : cases) {
    ChildResult result;
    result.outcome = c.outcome;
    result.status = c.status;
    result.interruptedBy = c.interruptedBy;
    const ChildEnd end = describeEnd(result, kPosixShell);
    EXPECT_EQ(end.kind, c.kind) << c.what;
    EXPECT_EQ(end.cause, c.cause) << c.what;
    EXPECT_EQ(end.endedByInterruption, c.endedByInterruption) << c.what;
    EXPECT_EQ(end.interruptedBy, c.interruptedBy == SIGINT ? "Ctrl+C" : "signal 15 (Terminated)") << c.what;
    EXPECT_EQ(end.interruptedStatus, 128 + c.interruptedBy) << c.what;
  }
}

}  // namespace
}  // namespace okq
