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
#include <optional>
#include <string>
#include <vector>

#include "devices/terminal/terminal_modes.hh"
#include "hosts/posix/run_signals.hh"
#include "hosts/posix/text_file.hh"
#include "temp_dir.hh"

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

// The TempDir of a test whose death tests look into it. In the threadsafe
// style a death test's child runs the test again from its start and ends
// without running its destructors, so the directory is the parent's alone:
// the parent makes it and names it, with its own pid, in the environment;
// a child of that parent takes it from there; the parent removes it.
class DeathTestsDir {
 public:
  explicit DeathTestsDir(const std::string& prefix) {
    const char* given = std::getenv(kVariable);
    const std::string parent = std::to_string(::getppid()) + ":";
    if (given != nullptr && std::string(given).starts_with(parent)) {
      path_ = std::string(given).substr(parent.size());
      return;
    }
    own_.emplace(prefix);
    path_ = own_->path();
    ::setenv(kVariable, (std::to_string(::getpid()) + ":" + path_.string()).c_str(), 1);
  }
  ~DeathTestsDir() {
    if (own_) ::unsetenv(kVariable);
  }
  DeathTestsDir(const DeathTestsDir&) = delete;
  DeathTestsDir& operator=(const DeathTestsDir&) = delete;

  fs::path operator/(const fs::path& relative) const { return path_ / relative; }
  std::vector<std::string> names() const { return testkit::namesIn(path_); }

 private:
  static constexpr const char* kVariable = "OKQ_DEATH_TESTS_DIR";
  std::optional<testkit::TempDir> own_;
  fs::path path_;
};

class RunSignalsTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// raise() runs the handler before it returns, so the second signal comes
// while the first is being acted on, as during the clean-up of a real end.
TEST_F(RunSignalsTest, ARepeatedHangUpIsTheSameEndAndNotADeath) {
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
TEST_F(RunSignalsTest, ASecondTerminationSignalEndsAtOnceAndStillCleansUp) {
  const DeathTestsDir dir("okq_modes");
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
    EXPECT_EQ(dir.names(), std::vector<std::string>{});
  }
}

// While a child is waited for, a repeated signal is only recorded for the
// wait, which kills the child's group itself; after the wait, insisting ends
// the process again.
TEST_F(RunSignalsTest, ARepeatDuringTheChildsWaitIsLeftToTheWaitAndEndsTheProcessAfterIt) {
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
TEST_F(RunSignalsTest, ATerminationSignalBeforeTheCloseKeepsTheEarlierFile) {
  const DeathTestsDir dir("okq_close");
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
  EXPECT_EQ(dir.names(), std::vector<std::string>{"FILE_ID.DIZ"});
  EXPECT_EQ(testkit::readFile(dir / "FILE_ID.DIZ"), "earlier");
}

}  // namespace
}  // namespace okq
