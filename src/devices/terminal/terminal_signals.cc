// Signal handlers see only the plain statics below (lock-free atomics, and a
// saved termios and a byte buffer that are written only while the handlers
// are disarmed) and the notes of hosts/posix/run_signals.hh, so everything they
// touch is safe to use at any moment. A handler wakes a waiting poll()
// through the run's pipe, so a signal is never missed between a check and a
// poll.
#include "devices/terminal/terminal_signals.hh"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <iterator>

#include "hosts/posix/run_signals.hh"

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

void passOn(int signal, bool raiseIt);

void onCrash(int signal, siginfo_t* info, void*) {
  emergencyTerminalRestore();
  run_signals::unfinishedFile().removeUnlessPlaced();
  // A fault from the processor recurs when the handler returns, now under
  // the previous action with its true details; a sent signal is sent again.
  passOn(signal, info == nullptr || info->si_code <= 0);
}

void onTermination(int signal) {
  if (recordTerminationSignal(signal)) {
    run_signals::wake();
    return;
  }
  // A closed window sends its hang-up more than once: the shell passes its
  // own on to its jobs, then the kernel sends one more as that shell ends.
  // They are all the one end already under way.
  if (signal == SIGHUP) return;
  // The child's wait ends its group and then the run.
  if (run_signals::noteRepeatInChildWait()) return;
  // Someone insists: end now, still leaving the terminal and the directory
  // as they were.
  emergencyTerminalRestore();
  run_signals::unfinishedFile().removeUnlessPlaced();
  passOn(signal, true);
}

void onResize(int) {
  gResized.store(1);
  run_signals::wake();
}

void onStopRequest(int) { run_signals::noteStopRequest(); }

void onContinue(int) { run_signals::noteContinued(); }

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
  // While an archiver that asks has the terminal the program is in the
  // background, where changing the modes (or, with tostop, writing) would
  // stop it here for good.
  const TerminalStopHeld held;
  tcsetattr(gTtyFd, TCSANOW, &gOriginal);
  tcflush(gTtyFd, TCIFLUSH);
  if (const int fd = gNonBlockingFd.load(); fd >= 0) fcntl(fd, F_SETFL, gOriginalFlags);
  if (const int fd = gOutFd.load(); fd >= 0 && gResetLength > 0) {
    [[maybe_unused]] ssize_t n = write(fd, gReset, gResetLength);
  }
}

TerminalStopHeld::TerminalStopHeld() noexcept {
  sigset_t ttou;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &previous_);
}

TerminalStopHeld::~TerminalStopHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

namespace signals {

void install() {
  run_signals::open();
  gResized.store(0);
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
  run_signals::close();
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

bool takeResize() { return gResized.exchange(0) != 0; }

}  // namespace signals
}  // namespace okq
