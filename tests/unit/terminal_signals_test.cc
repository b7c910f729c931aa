// The host's signal handlers with the terminal modes guard's emergency
// restore, in a child process of its own (the handlers are the whole
// process's) on a pseudo-terminal.
#include "devices/terminal/terminal_restore.hh"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "devices/terminal/terminal_modes.hh"
#include "hosts/posix/run_signals.hh"
#include "hosts/posix/text_file.hh"

namespace okq {
namespace {

namespace fs = std::filesystem;

// Both sides of a fresh pseudo-terminal.
struct Pty {
  Pty() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) std::abort();
    slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) std::abort();
  }
  ~Pty() {
    ::close(slave);
    ::close(master);
  }
  int master = -1;
  int slave = -1;
};

class TerminalSignals : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// raise() runs the handler before it returns, so the second signal comes
// while the first is being acted on, as during the clean-up of a real end.
TEST_F(TerminalSignals, ARepeatedHangUpIsTheSameEndAndNotADeath) {
  EXPECT_EXIT(
      {
        Pty pty;
        RunSignals events;
        TerminalModes modes(pty.slave, events);
        modes.enterProgramModes();
        ::raise(SIGHUP);
        ::raise(SIGHUP);
        std::_Exit(pendingTerminationSignal());
      },
      ::testing::ExitedWithCode(SIGHUP), "");
}

// A second SIGTERM or SIGINT is someone insisting: the process ends at once
// by that signal, with the terminal's modes put back and no new file left.
TEST_F(TerminalSignals, ASecondTerminationSignalEndsAtOnceAndStillCleansUp) {
  const fs::path dir = fs::path(::testing::TempDir()) / ("okq_modes_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  Pty pty;
  termios before{};
  ASSERT_EQ(::tcgetattr(pty.slave, &before), 0);
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    EXPECT_EXIT(
        {
          RunSignals events;
        TerminalModes modes(pty.slave, events);
          modes.enterProgramModes();
          TextFile file;
          if (file.open((dir / "FILE_ID.DIZ").string())) std::_Exit(100);
          ::raise(signal);
          ::raise(signal);
          std::_Exit(101);
        },
        ::testing::KilledBySignal(signal), "");
    termios after{};
    ASSERT_EQ(::tcgetattr(pty.slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_TRUE(fs::is_empty(dir)) << fs::directory_iterator(dir)->path();
  }
  fs::remove_all(dir);
}

// While a child is waited for, a repeated signal is only recorded for the
// wait, which kills the child's group itself; after the wait, insisting ends
// the process again.
TEST_F(TerminalSignals, ARepeatDuringTheChildsWaitIsLeftToTheWaitAndEndsTheProcessAfterIt) {
  EXPECT_EXIT(
      {
        Pty pty;
        RunSignals events;
        TerminalModes modes(pty.slave, events);
        modes.enterProgramModes();
        {
          const ChildWait waiting;
          ::raise(SIGINT);
          ::raise(SIGINT);
          ::raise(SIGINT);
          if (!ChildWait::takeRepeat() || ChildWait::takeRepeat()) std::_Exit(100);
          if (pendingTerminationSignal() != SIGINT) std::_Exit(101);
        }
        ::raise(SIGTERM);
        std::_Exit(102);
      },
      ::testing::KilledBySignal(SIGTERM), "");
}

// A signal that comes between two waits, while the lines are still being
// written: the run is ending, so the new file is not put in place.
TEST_F(TerminalSignals, ATerminationSignalBeforeTheCloseKeepsTheEarlierFile) {
  const fs::path dir = fs::path(::testing::TempDir()) / ("okq_close_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "FILE_ID.DIZ") << "earlier";
  EXPECT_EXIT(
      {
        Pty pty;
        RunSignals events;
        TerminalModes modes(pty.slave, events);
        modes.enterProgramModes();
        TextFile file;
        if (file.open((dir / "FILE_ID.DIZ").string()) || file.writeLine("new")) std::_Exit(100);
        ::raise(SIGTERM);
        const bool refused = file.close().has_value() && file.interrupted();
        std::_Exit(refused ? 0 : 101);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  std::ifstream in(dir / "FILE_ID.DIZ");
  std::string content;
  std::getline(in, content);
  EXPECT_EQ(content, "earlier");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace okq
