// The terminal device's wait for a child, on a pseudo-terminal, in a process
// of its own (the signal handlers are the whole process's). The device is
// given a grace far longer than the test may take, so that only the path
// under test can end a child that ignores the signal passed on to it.
#include "console/terminal/terminal_device.hh"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

#include "console/posix/posix_host.hh"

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
    PosixHost host;
    TerminalDevice device(host, pty.slave(), pty.slave(), kLongGraceMicros);
    TextScreen screen;
    const auto started = std::chrono::steady_clock::now();
    const ChildResult result = device.runChild(
        {"/bin/sh", "-c", "trap 'kill -TERM $PPID' TERM; trap '' INT; kill -TERM $PPID; while :; do sleep 1; done"}, screen);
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

TEST(TerminalDeviceChild, ASecondSignalDuringTheWaitKillsTheChildAtOnceNotAfterTheGrace) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(runChildThatIsSentTwoSignals(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace okq
