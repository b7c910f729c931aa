// Signal handlers see only the plain statics below (lock-free atomics, and a
// saved termios and a byte buffer that are written only while the handlers
// are disarmed), so everything they touch is safe to use at any moment. A
// handler wakes a waiting poll() by writing to a pipe, so a signal is never
// missed between a check and a poll.
#include "console/terminal/terminal_signals.hh"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string>

#include "console/posix/text_file.hh"

namespace okq {
namespace {

static_assert(std::atomic<int>::is_always_lock_free);

// What the emergency restore needs. The plain ones change only while it is
// disarmed; the fences keep the compiler from moving those writes past the
// flag, which is all a handler on this same thread needs.
std::atomic<int> gArmed{0};
int gTtyFd = -1;
termios gOriginal{};
int gOriginalFlags = 0;
std::atomic<int> gNonBlockingFd{-1};  // set while O_NONBLOCK is set on a shared descriptor
std::atomic<int> gOutFd{-1};
char gReset[512];
size_t gResetLength = 0;

std::atomic<int> gResized{0};
std::atomic<int> gStopRequested{0};
std::atomic<int> gContinued{0};
std::atomic<int> gChildWaited{0};
std::atomic<int> gRepeatedInChildWait{0};
std::atomic<int> gWakeRead{-1};
std::atomic<int> gWakeWrite{-1};

void wake() {
  const int savedErrno = errno;
  if (const int fd = gWakeWrite.load(); fd >= 0) {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = write(fd, &byte, 1);
  }
  errno = savedErrno;
}

void passOn(int signal, bool raiseIt);

void onCrash(int signal, siginfo_t* info, void*) {
  emergencyTerminalRestore();
  removeUnfinishedTextFile();
  // A fault from the processor recurs when the handler returns, now under
  // the previous action with its true details; a sent signal is sent again.
  passOn(signal, info == nullptr || info->si_code <= 0);
}

void onTermination(int signal) {
  if (recordTerminationSignal(signal)) {
    wake();
    return;
  }
  // A closed window sends its hang-up more than once: the shell passes its
  // own on to its jobs, then the kernel sends one more as that shell ends.
  // They are all the one end already under way.
  if (signal == SIGHUP) return;
  // The child's wait ends its group and then the run.
  if (gChildWaited.load() != 0) {
    gRepeatedInChildWait.store(1);
    wake();
    return;
  }
  // Someone insists: end now, still leaving the terminal and the directory
  // as they were.
  emergencyTerminalRestore();
  removeUnfinishedTextFile();
  passOn(signal, true);
}

void onResize(int) {
  gResized.store(1);
  wake();
}

void onStopRequest(int) {
  gStopRequested.store(1);
  wake();
}

void onContinue(int) {
  gContinued.store(1);
  wake();
}

// Each signal we handle: its handler (plain or with details), whether a
// call it interrupts is restarted, and whether an ignore we inherited
// (nohup, a shell without job control) stays in force.
struct Handled {
  int signal;
  void (*handler)(int);
  void (*action)(int, siginfo_t*, void*);
  bool restarted;
  bool inheritedIgnoreKept;
};

constexpr Handled kHandled[] = {
    {SIGSEGV, nullptr, onCrash, false, false},
    {SIGABRT, nullptr, onCrash, false, false},
    {SIGBUS, nullptr, onCrash, false, false},
    {SIGFPE, nullptr, onCrash, false, false},
    // Not restarted: a call waiting on the disk (open, write, fsync) gives
    // up with EINTR, so the run ends at once instead of after the wait.
    {SIGTERM, onTermination, nullptr, false, true},
    {SIGHUP, onTermination, nullptr, false, true},
    {SIGINT, onTermination, nullptr, false, true},
    // Restarted: a resize must not fail someone's read or write with EINTR.
    {SIGWINCH, onResize, nullptr, true, false},
    {SIGTSTP, onStopRequest, nullptr, true, true},
    {SIGCONT, onContinue, nullptr, true, false},
};

struct SavedAction {
  bool installed = false;
  struct sigaction action {};
};
SavedAction gSaved[std::size(kHandled)];

size_t slotOf(int signal) {
  size_t slot = 0;
  while (kHandled[slot].signal != signal) ++slot;  // only signals of the table are asked for
  return slot;
}

const SavedAction* savedFor(int signal) {
  const SavedAction& saved = gSaved[slotOf(signal)];
  return saved.installed ? &saved : nullptr;
}

// Gives the signal back to whatever handled it before us, and delivers it.
void passOn(int signal, bool raiseIt) {
  if (const SavedAction* saved = savedFor(signal); saved != nullptr) {
    sigaction(signal, &saved->action, nullptr);
  } else {
    ::signal(signal, SIG_DFL);
  }
  if (raiseIt) raise(signal);
}

struct sigaction ourAction(const Handled& handled) {
  struct sigaction act {};
  sigemptyset(&act.sa_mask);
  if (handled.action != nullptr) {
    act.sa_sigaction = handled.action;
    act.sa_flags = SA_SIGINFO;
  } else {
    act.sa_handler = handled.handler;
  }
  if (handled.restarted) act.sa_flags |= SA_RESTART;
  return act;
}

bool ignoredByParent(int signal) {
  struct sigaction current {};
  sigaction(signal, nullptr, &current);
  return current.sa_handler == SIG_IGN;
}

}  // namespace

void emergencyTerminalRestore() noexcept {
  if (gArmed.load() == 0) return;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  tcsetattr(gTtyFd, TCSANOW, &gOriginal);
  tcflush(gTtyFd, TCIFLUSH);
  if (const int fd = gNonBlockingFd.load(); fd >= 0) fcntl(fd, F_SETFL, gOriginalFlags);
  if (const int fd = gOutFd.load(); fd >= 0 && gResetLength > 0) {
    [[maybe_unused]] ssize_t n = write(fd, gReset, gResetLength);
  }
}

ChildWait::ChildWait() {
  gRepeatedInChildWait.store(0);
  gChildWaited.store(1);
}

ChildWait::~ChildWait() { gChildWaited.store(0); }

bool ChildWait::takeRepeat() { return gRepeatedInChildWait.exchange(0) != 0; }

namespace signals {

void install() {
  int wakePipe[2];
  if (pipe2(wakePipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    throw std::runtime_error(std::string("cannot create a pipe: ") + std::strerror(errno));
  }
  gWakeRead.store(wakePipe[0]);
  gWakeWrite.store(wakePipe[1]);
  clearTerminationSignal();
  gResized.store(0);
  gStopRequested.store(0);
  gContinued.store(0);
  for (size_t i = 0; i < std::size(kHandled); ++i) {
    const Handled& handled = kHandled[i];
    if (handled.inheritedIgnoreKept && ignoredByParent(handled.signal)) continue;
    const struct sigaction act = ourAction(handled);
    gSaved[i].installed = sigaction(handled.signal, &act, &gSaved[i].action) == 0;
  }
}

void uninstall() {
  setArmed(false);
  for (size_t i = 0; i < std::size(kHandled); ++i) {
    if (gSaved[i].installed) sigaction(kHandled[i].signal, &gSaved[i].action, nullptr);
    gSaved[i] = SavedAction{};
  }
  gNonBlockingFd.store(-1);
  close(gWakeRead.exchange(-1));
  close(gWakeWrite.exchange(-1));
  gOutFd.store(-1);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  gResetLength = 0;
}

void setRestoreModes(int ttyFd, const termios& original, int originalFlags) {
  const int armed = gArmed.exchange(0);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  gTtyFd = ttyFd;
  gOriginal = original;
  gOriginalFlags = originalFlags;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  gArmed.store(armed);
}

void setNonBlockingFd(int fd) { gNonBlockingFd.store(fd); }

void setEmergencyReset(int outFd, std::string_view bytes) {
  const int armed = gArmed.exchange(0);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  gOutFd.store(outFd);
  gResetLength = std::min(bytes.size(), sizeof gReset);
  std::memcpy(gReset, bytes.data(), gResetLength);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  gArmed.store(armed);
}

void setArmed(bool armed) {
  std::atomic_signal_fence(std::memory_order_seq_cst);
  gArmed.store(armed ? 1 : 0);
}

void setStopHandled(bool handled) {
  const SavedAction* saved = savedFor(SIGTSTP);
  if (saved == nullptr) return;
  if (handled) {
    const struct sigaction act = ourAction(kHandled[slotOf(SIGTSTP)]);
    sigaction(SIGTSTP, &act, nullptr);
  } else {
    sigaction(SIGTSTP, &saved->action, nullptr);
  }
}

int wakeFd() { return gWakeRead.load(); }

void drainWake() {
  char buffer[64];
  while (read(gWakeRead.load(), buffer, sizeof buffer) > 0) {
  }
}

bool takeResize() { return gResized.exchange(0) != 0; }

bool takeStopRequest() { return gStopRequested.exchange(0) != 0; }

bool takeContinued() { return gContinued.exchange(0) != 0; }

void stopUntilContinued() {
  // A stop asked for while we were leaving is the one being carried out.
  gStopRequested.store(0);
  gContinued.store(0);
  // The whole process group stops, as it does for the terminal's suspend
  // key: a parent in it (make, the shell of a script) stops with us, so the
  // job-control shell sees the job stopped and can continue it with fg.
  // SIGTSTP has its previous action by now, and a signal to our own group
  // is acted on before kill() returns, the continue included.
  kill(0, SIGTSTP);
  // In an orphaned group the kernel discards SIGTSTP: nobody could continue
  // the job. SIGSTOP is never discarded, and kill -CONT still reaches us.
  if (gContinued.load() == 0) kill(getpid(), SIGSTOP);
}

}  // namespace signals
}  // namespace okq
