// The POSIX host's supervisor of a child, with the terminal device's
// hand-over on a pseudo-terminal, in a process of its own (the signal
// handlers are the whole process's). The host is given a grace far longer
// than the test may take, so that only the path under test can end a child
// that ignores the signal passed on to it.
#include "devices/terminal/terminal_device.hh"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "hosts/posix/posix_host.hh"
#include "hosts/posix/run_signals.hh"

namespace okq {
namespace {

constexpr int64_t kLongGraceMicros = 90'000'000;

// Reads what the device writes to the terminal, so that no write blocks.
class DrainedPty {
 public:
  DrainedPty() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) std::abort();
    slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) std::abort();
    reader_ = std::thread([this] {
      char buffer[4096];
      while (::read(master_, buffer, sizeof buffer) > 0) {
      }
    });
  }
  ~DrainedPty() {
    ::close(slave_);
    reader_.join();  // the read ends once the slave is closed
    ::close(master_);
  }
  int slave() const { return slave_; }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::thread reader_;
};

// The child survives SIGTERM and answers the one passed on to it with a
// second for okquill, the way an impatient user or a service manager
// insists (sent only then, so that the kernel cannot merge the two). The
// second must end the child at once, long before the grace would.
[[noreturn]] void runChildThatIsSentTwoSignals() {
  ::setenv("TERM", "xterm", 1);
  int status = 10;
  {
    DrainedPty pty;
    PosixHost host(kLongGraceMicros);
    TerminalDevice device(host, pty.slave(), pty.slave());
    TextScreen screen;
    const auto started = std::chrono::steady_clock::now();
    const ChildResult result = host.runChild(
        {"/bin/sh", "-c", "trap 'kill -TERM $PPID' TERM; trap '' INT; kill -TERM $PPID; while :; do sleep 1; done"}, screen,
        device);
    const auto waited = std::chrono::steady_clock::now() - started;
    if (result.interruptedBy != SIGTERM) {
      status = 11;
    } else if (result.outcome != ChildResult::Outcome::Signalled || result.status != SIGKILL) {
      status = 12;
    } else if (waited > std::chrono::seconds(60)) {
      status = 13;  // only the grace ended it
    } else {
      status = 0;
    }
  }
  std::_Exit(status);
}

TEST(ChildSupervisor, ASecondSignalDuringTheWaitKillsTheChildAtOnceNotAfterTheGrace) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(runChildThatIsSentTwoSignals(), ::testing::ExitedWithCode(0), "");
}

// What the supervisor asked of the display, in order.
class RecordingHandover : public ChildHandover {
 public:
  void handToChild(TextScreen&, Handover) override { steps.push_back("hand"); }
  void takeBack() override { steps.push_back("take"); }
  void showChildOutput(std::string_view bytes) override { shown += bytes; }
  void leaveForStop() override { steps.push_back("leave"); }
  void returnToChild() override { steps.push_back("return"); }

  std::vector<std::string> steps;
  std::string shown;
};

TEST(ChildSupervisor, HandsTheTerminalOverShowsTheStandardErrorAsItComesAndTakesItBack) {
  PosixHost host;
  RecordingHandover terminal;
  TextScreen screen;
  const ChildResult result = host.runChild({"/bin/sh", "-c", "echo first >&2; echo last >&2; exit 3"}, screen, terminal);
  EXPECT_EQ(terminal.steps, (std::vector<std::string>{"hand", "take"}));
  EXPECT_EQ(terminal.shown, "first\nlast\n");
  EXPECT_EQ(result.outcome, ChildResult::Outcome::Exited);
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(result.stderrTail, (std::vector<std::string>{"first", "last"}));
  EXPECT_EQ(result.interruptedBy, 0);
}

// A termination signal for the run is passed on to the child's group, and
// the run is told it was interrupted.
TEST(ChildSupervisor, ATerminationSignalForTheRunIsPassedOnToTheChild) {
  std::optional<RunSignals> signals(std::in_place);
  recordTerminationSignal(SIGTERM);
  run_signals::wake();
  PosixHost host(kLongGraceMicros);
  RecordingHandover terminal;
  TextScreen screen;
  const auto started = std::chrono::steady_clock::now();
  const ChildResult result = host.runChild({"/bin/sh", "-c", "sleep 60"}, screen, terminal);
  const auto waited = std::chrono::steady_clock::now() - started;
  signals.reset();
  EXPECT_EQ(result.interruptedBy, SIGTERM);
  EXPECT_EQ(result.outcome, ChildResult::Outcome::Signalled);
  EXPECT_EQ(result.status, SIGTERM);
  EXPECT_LT(waited, std::chrono::seconds(30));
  EXPECT_EQ(terminal.steps, (std::vector<std::string>{"hand", "take"}));
}

}  // namespace
}  // namespace okq
