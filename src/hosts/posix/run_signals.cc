// Signal handlers see only the plain statics below: lock-free atomics, the
// saved actions (written only while no handler of ours is installed for
// that signal) and the safe replace's record, so everything they touch is
// safe to use at any moment. A handler wakes a waiting poll() through the
// run's pipe, so a signal is never missed between a check and a poll.
#include "hosts/posix/run_signals.hh"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <string>

namespace okq {
namespace {

static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<EmergencyRestore>::is_always_lock_free);

std::atomic<int> gTermination{0};
std::atomic<int> gStopRequested{0};
std::atomic<int> gContinued{0};
std::atomic<int> gResized{0};
std::atomic<int> gChildWaited{0};
std::atomic<int> gRepeatedInChildWait{0};
std::atomic<pid_t> gChildGroup{0};
std::atomic<int> gWakeRead{-1};
std::atomic<int> gWakeWrite{-1};
std::atomic<EmergencyRestore> gRestore{nullptr};
// No signal is held back for it: the handlers that remove the file end the
// process, and a file made but not yet recorded stays, as after SIGKILL.
safe_replace::UnfinishedRecord gUnfinishedFile;
bool gInstalled = false;

enum class Kind {
  Crash,        // the display put back, then the previous action
  Quit,         // the same for a signal sent, and the child's group told to end
  Termination,  // recorded: the run ends with 128 + n
  Ignored,      // SIGPIPE
  Resize,
  StopRequest,
  Continue,
};

struct Handled {
  int signal;
  Kind kind;
};

// The real-time signals from SIGRTMIN + kFreeRealTimeFrom are left free by
// the C library and the libraries the program loads: they end the run.
constexpr int kFreeRealTimeFrom = 3;

constexpr Handled kFixed[] = {
    {SIGSEGV, Kind::Crash},       {SIGBUS, Kind::Crash},        {SIGFPE, Kind::Crash},
    {SIGILL, Kind::Crash},        {SIGABRT, Kind::Crash},       {SIGSYS, Kind::Crash},
    {SIGTRAP, Kind::Crash},       {SIGQUIT, Kind::Quit},        {SIGTERM, Kind::Termination},
    {SIGHUP, Kind::Termination},  {SIGINT, Kind::Termination},  {SIGUSR1, Kind::Termination},
    {SIGUSR2, Kind::Termination}, {SIGALRM, Kind::Termination}, {SIGVTALRM, Kind::Termination},
    {SIGPROF, Kind::Termination}, {SIGXCPU, Kind::Termination}, {SIGXFSZ, Kind::Termination},
    {SIGIO, Kind::Termination},   {SIGPIPE, Kind::Ignored},     {SIGWINCH, Kind::Resize},
    {SIGTSTP, Kind::StopRequest}, {SIGCONT, Kind::Continue},
#ifdef SIGPWR
    {SIGPWR, Kind::Termination},
#endif
#ifdef SIGSTKFLT
    {SIGSTKFLT, Kind::Termination},
#endif
};

struct SavedAction {
  bool installed = false;
  struct sigaction action {};
};
SavedAction gSaved[NSIG];

void restoreDisplayAndFile() noexcept {
  if (const EmergencyRestore restore = gRestore.load(); restore != nullptr) restore();
  gUnfinishedFile.removeUnlessPlaced();
}

// Gives the signal back to whatever handled it before us, and delivers it.
void passOn(int signal, bool raiseIt) {
  const SavedAction& saved = gSaved[signal];
  if (saved.installed && saved.action.sa_handler != SIG_IGN) {
    sigaction(signal, &saved.action, nullptr);
  } else {
    ::signal(signal, SIG_DFL);
  }
  // Held until the handler returns, then delivered under that action.
  if (raiseIt) raise(signal);
}

void onCrash(int signal, siginfo_t* info, void*) {
  restoreDisplayAndFile();
  // A fault from the processor recurs when the handler returns, now under
  // the previous action with its true details; a sent signal is sent again.
  passOn(signal, info == nullptr || info->si_code <= 0);
}

// Ctrl+\ or a kill -QUIT: the archiver's group is told to end (PKZIP
// removes its own unfinished copy), and the process ends as SIGQUIT does.
void onQuit(int signal) {
  const int savedErrno = errno;
  restoreDisplayAndFile();
  if (const pid_t group = gChildGroup.load(); group > 0) {
    kill(-group, SIGTERM);
    kill(-group, SIGCONT);
  }
  errno = savedErrno;
  passOn(signal, true);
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
  if (gChildWaited.load() != 0) {
    gRepeatedInChildWait.store(1);
    run_signals::wake();
    return;
  }
  // Someone insists: end now, still leaving the terminal and the directory
  // as they were.
  restoreDisplayAndFile();
  passOn(signal, true);
}

void onResize(int) {
  gResized.store(1);
  run_signals::wake();
}

void onStopRequest(int) {
  gStopRequested.store(1);
  run_signals::wake();
}

void onContinue(int) {
  gContinued.store(1);
  run_signals::wake();
}

struct sigaction ourAction(Kind kind) {
  struct sigaction act {};
  sigemptyset(&act.sa_mask);
  switch (kind) {
    case Kind::Crash:
      act.sa_sigaction = onCrash;
      act.sa_flags = SA_SIGINFO;
      break;
    case Kind::Quit:
      act.sa_handler = onQuit;
      break;
    // Not restarted: a call waiting on the disk (open, write, fsync) gives
    // up with EINTR, so the run ends at once instead of after the wait.
    case Kind::Termination:
      act.sa_handler = onTermination;
      break;
    case Kind::Ignored:
      act.sa_handler = SIG_IGN;
      break;
    // Restarted: a resize or a stop must not fail someone's read or write
    // with EINTR.
    case Kind::Resize:
      act.sa_handler = onResize;
      act.sa_flags = SA_RESTART;
      break;
    case Kind::StopRequest:
      act.sa_handler = onStopRequest;
      act.sa_flags = SA_RESTART;
      break;
    case Kind::Continue:
      act.sa_handler = onContinue;
      act.sa_flags = SA_RESTART;
      break;
  }
  return act;
}

// Whether an ignore inherited from the parent (nohup, a shell's background
// job without job control) is the parent's to keep.
bool inheritedIgnoreKept(Kind kind) {
  return kind == Kind::Termination || kind == Kind::Quit || kind == Kind::StopRequest;
}

bool ignoredByParent(int signal) {
  struct sigaction current {};
  sigaction(signal, nullptr, &current);
  return current.sa_handler == SIG_IGN;
}

void install(int signal, Kind kind) {
  if (inheritedIgnoreKept(kind) && ignoredByParent(signal)) return;
  const struct sigaction act = ourAction(kind);
  gSaved[signal].installed = sigaction(signal, &act, &gSaved[signal].action) == 0;
}

}  // namespace

int pendingTerminationSignal() { return gTermination.load(); }

bool recordTerminationSignal(int signal) noexcept {
  int expected = 0;
  return gTermination.compare_exchange_strong(expected, signal);
}

ChildWait::ChildWait() {
  gRepeatedInChildWait.store(0);
  gChildWaited.store(1);
}

ChildWait::~ChildWait() {
  gChildGroup.store(0);
  gChildWaited.store(0);
}

void ChildWait::setGroup(pid_t group) noexcept { gChildGroup.store(group); }

bool ChildWait::takeRepeat() { return gRepeatedInChildWait.exchange(0) != 0; }

RunSignals::RunSignals() {
  if (gInstalled) throw std::logic_error("the run's signals are already handled");
  int wakePipe[2];
  if (pipe2(wakePipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    throw std::runtime_error(std::string("cannot create a pipe: ") + std::strerror(errno));
  }
  gWakeRead.store(wakePipe[0]);
  gWakeWrite.store(wakePipe[1]);
  gTermination.store(0);
  gStopRequested.store(0);
  gContinued.store(0);
  gResized.store(0);
  gRestore.store(nullptr);
  for (const Handled& handled : kFixed) install(handled.signal, handled.kind);
  for (int signal = SIGRTMIN + kFreeRealTimeFrom; signal <= SIGRTMAX; ++signal) install(signal, Kind::Termination);
  gInstalled = true;
}

RunSignals::~RunSignals() {
  gRestore.store(nullptr);
  for (int signal = 1; signal < NSIG; ++signal) {
    if (gSaved[signal].installed) sigaction(signal, &gSaved[signal].action, nullptr);
    gSaved[signal] = SavedAction{};
  }
  ::close(gWakeRead.exchange(-1));
  ::close(gWakeWrite.exchange(-1));
  // Nothing noted outlives the handlers: a host made later starts clean.
  gTermination.store(0);
  gStopRequested.store(0);
  gContinued.store(0);
  gResized.store(0);
  gInstalled = false;
}

bool RunSignals::takeStopRequest() { return run_signals::takeStopRequest(); }

bool RunSignals::takeContinued() { return run_signals::takeContinued(); }

bool RunSignals::takeResize() { return gResized.exchange(0) != 0; }

void RunSignals::stopUntilContinued() { run_signals::stopUntilContinued(); }

void RunSignals::setStopHandled(bool handled) {
  const SavedAction& saved = gSaved[SIGTSTP];
  if (!saved.installed) return;
  if (handled) {
    const struct sigaction act = ourAction(Kind::StopRequest);
    sigaction(SIGTSTP, &act, nullptr);
  } else {
    sigaction(SIGTSTP, &saved.action, nullptr);
  }
}

std::intptr_t RunSignals::wakeHandle() const { return gWakeRead.load(); }

void RunSignals::drainWake() { run_signals::drainWake(); }

void RunSignals::setEmergencyRestore(EmergencyRestore restore) { gRestore.store(restore); }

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

int wakeFd() { return gWakeRead.load(); }

void drainWake() {
  char buffer[64];
  while (read(gWakeRead.load(), buffer, sizeof buffer) > 0) {
  }
}

bool takeStopRequest() { return gStopRequested.exchange(0) != 0; }

bool takeContinued() { return gContinued.exchange(0) != 0; }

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
