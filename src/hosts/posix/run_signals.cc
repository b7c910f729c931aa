#include "hosts/posix/run_signals.hh"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <string>

namespace okq {
namespace {

static_assert(std::atomic<int>::is_always_lock_free);

std::atomic<int> gTermination{0};
std::atomic<int> gStopRequested{0};
std::atomic<int> gContinued{0};
std::atomic<int> gChildWaited{0};
std::atomic<int> gRepeatedInChildWait{0};
std::atomic<int> gWakeRead{-1};
std::atomic<int> gWakeWrite{-1};
// No signal is held back for it: the handlers that remove the file end the
// process, and a file made but not yet recorded stays, as after SIGKILL.
safe_replace::UnfinishedRecord gUnfinishedFile;

}  // namespace

int pendingTerminationSignal() { return gTermination.load(); }

bool recordTerminationSignal(int signal) noexcept {
  int expected = 0;
  return gTermination.compare_exchange_strong(expected, signal);
}

void clearTerminationSignal() noexcept { gTermination.store(0); }

ChildWait::ChildWait() {
  gRepeatedInChildWait.store(0);
  gChildWaited.store(1);
}

ChildWait::~ChildWait() { gChildWaited.store(0); }

bool ChildWait::takeRepeat() { return gRepeatedInChildWait.exchange(0) != 0; }

namespace run_signals {

safe_replace::UnfinishedRecord& unfinishedFile() { return gUnfinishedFile; }

void wake() noexcept {
  const int savedErrno = errno;
  if (const int fd = gWakeWrite.load(); fd >= 0) {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = write(fd, &byte, 1);
  }
  errno = savedErrno;
}

bool noteRepeatInChildWait() noexcept {
  if (gChildWaited.load() == 0) return false;
  gRepeatedInChildWait.store(1);
  wake();
  return true;
}

void noteStopRequest() noexcept {
  gStopRequested.store(1);
  wake();
}

void noteContinued() noexcept {
  gContinued.store(1);
  wake();
}

void open() {
  int wakePipe[2];
  if (pipe2(wakePipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    throw std::runtime_error(std::string("cannot create a pipe: ") + std::strerror(errno));
  }
  gWakeRead.store(wakePipe[0]);
  gWakeWrite.store(wakePipe[1]);
  clearTerminationSignal();
  gStopRequested.store(0);
  gContinued.store(0);
}

void close() {
  ::close(gWakeRead.exchange(-1));
  ::close(gWakeWrite.exchange(-1));
}

int wakeFd() { return gWakeRead.load(); }

void drainWake() {
  char buffer[64];
  while (read(gWakeRead.load(), buffer, sizeof buffer) > 0) {
  }
}

bool takeStopRequest() { return gStopRequested.exchange(0) != 0; }

bool takeContinued() { return gContinued.exchange(0) != 0; }

int pollTimeout(int64_t now, int64_t wake) {
  if (wake == INT64_MAX) return -1;
  if (wake <= now) return 0;
  return static_cast<int>(std::min<int64_t>((wake - now + 999) / 1000, INT_MAX));
}

void stopUntilContinued() {
  // A stop asked for while we were leaving is the one being carried out.
  gStopRequested.store(0);
  gContinued.store(0);
  // The whole process group stops, as it does for the terminal's suspend
  // key: a parent in it (make, the shell of a script) stops with us, so the
  // job-control shell sees the job stopped and can continue it with fg.
  // A signal to our own group is acted on before kill() returns, the
  // continue included.
  kill(0, SIGTSTP);
  // In an orphaned group the kernel discards SIGTSTP: nobody could continue
  // the job. SIGSTOP is never discarded, and kill -CONT still reaches us.
  if (gContinued.load() == 0) kill(getpid(), SIGSTOP);
}

}  // namespace run_signals
}  // namespace okq
