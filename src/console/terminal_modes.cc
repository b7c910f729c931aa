// Signal handlers see only the plain statics below (sig_atomic_t flags,
// lock-free atomics, a saved termios and a byte buffer), so everything they
// touch is safe to use at any moment. A handler wakes a waiting poll() by
// writing to a pipe, so a signal is never missed between a check and a poll.
#include "console/terminal_modes.hh"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>

#include "console/text_file.hh"

namespace okq {
namespace {

constexpr int kCrashSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE};
constexpr int kTerminationSignals[] = {SIGTERM, SIGHUP, SIGINT};
constexpr int kSignalSlots = 10;  // the signals above, SIGWINCH, SIGTSTP and SIGCONT

static_assert(std::atomic<int>::is_always_lock_free);

// What the emergency restore needs.
volatile sig_atomic_t gArmed = 0;
int gTtyFd = -1;
int gOutFd = -1;
termios gOriginal{};
int gNonBlockingFd = -1;  // set when O_NONBLOCK was set on a shared descriptor
int gOriginalFlags = 0;
char gReset[512];
size_t gResetLength = 0;

std::atomic<int> gTermination{0};
std::atomic<int> gResized{0};
std::atomic<int> gStopRequested{0};
std::atomic<int> gContinued{0};
int gWakeRead = -1;
int gWakeWrite = -1;
bool gGuardExists = false;

struct SavedAction {
  int signal = 0;
  bool installed = false;
  struct sigaction action {};
};
SavedAction gSaved[kSignalSlots];

SavedAction* savedFor(int signal) {
  for (auto& saved : gSaved) {
    if (saved.signal == signal) return &saved;
  }
  return nullptr;
}

void wake() {
  const int savedErrno = errno;
  if (gWakeWrite >= 0) {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = write(gWakeWrite, &byte, 1);
  }
  errno = savedErrno;
}

// Gives the signal back to whatever handled it before us, and delivers it.
void passOn(int signal, bool raiseIt) {
  if (SavedAction* saved = savedFor(signal); saved != nullptr && saved->installed) {
    sigaction(signal, &saved->action, nullptr);
  } else {
    ::signal(signal, SIG_DFL);
  }
  if (raiseIt) raise(signal);
}

void onCrash(int signal, siginfo_t* info, void*) {
  emergencyTerminalRestore();
  removeUnfinishedTextFile();
  // A fault from the processor recurs when the handler returns, now under
  // the previous action with its true details; a sent signal is sent again.
  passOn(signal, info == nullptr || info->si_code <= 0);
}

void onTermination(int signal) {
  int expected = 0;
  if (gTermination.compare_exchange_strong(expected, signal)) {
    wake();
    return;
  }
  // A closed window sends its hang-up more than once: the shell passes its
  // own on to its jobs, then the kernel sends one more as that shell ends.
  // They are all the one end already under way.
  if (signal == SIGHUP) return;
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

struct sigaction restartedHandler(void (*handler)(int)) {
  struct sigaction act {};
  sigemptyset(&act.sa_mask);
  // Restarted: a resize must not fail someone's read or write with EINTR.
  act.sa_handler = handler;
  act.sa_flags = SA_RESTART;
  return act;
}

void install(int slot, int signal, void (*handler)(int), void (*action)(int, siginfo_t*, void*),
             bool restarted = true) {
  SavedAction& saved = gSaved[slot];
  saved.signal = signal;
  struct sigaction act = restartedHandler(handler);
  if (!restarted) act.sa_flags &= ~SA_RESTART;
  sigemptyset(&act.sa_mask);
  if (action != nullptr) {
    act.sa_sigaction = action;
    act.sa_flags = SA_SIGINFO;
  }
  saved.installed = sigaction(signal, &act, &saved.action) == 0;
}

// A signal the parent chose to ignore (nohup, a shell without job control)
// stays ignored.
bool ignoredByParent(int signal) {
  struct sigaction current {};
  sigaction(signal, nullptr, &current);
  return current.sa_handler == SIG_IGN;
}

}  // namespace

void emergencyTerminalRestore() noexcept {
  if (!gArmed) return;
  tcsetattr(gTtyFd, TCSANOW, &gOriginal);
  tcflush(gTtyFd, TCIFLUSH);
  if (gNonBlockingFd >= 0) fcntl(gNonBlockingFd, F_SETFL, gOriginalFlags);
  if (gOutFd >= 0 && gResetLength > 0) {
    [[maybe_unused]] ssize_t n = write(gOutFd, gReset, gResetLength);
  }
}

int pendingTerminationSignal() { return gTermination.load(); }

TerminalModes::TerminalModes(int ttyFd) : ttyFd_(ttyFd) {
  if (gGuardExists) throw std::logic_error("the terminal's modes are already held");
  if (tcgetattr(ttyFd, &original_) != 0) {
    throw std::runtime_error(std::string("cannot read the terminal's modes: ") + std::strerror(errno));
  }
  int wakePipe[2];
  if (pipe2(wakePipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    throw std::runtime_error(std::string("cannot create a pipe: ") + std::strerror(errno));
  }
  gGuardExists = true;
  gWakeRead = wakePipe[0];
  gWakeWrite = wakePipe[1];
  gTtyFd = ttyFd;
  gOriginal = original_;
  gTermination.store(0);
  gResized.store(0);
  gStopRequested.store(0);
  gContinued.store(0);

  // A descriptor of our own for the same terminal: O_NONBLOCK on it leaves
  // the shell's shared one alone. Without a name, the shared one is used and
  // its flags are put back whenever the program's modes are left.
  struct stat ttyStat {}, ownStat {};
  const char* name = ttyname(ttyFd);
  if (name != nullptr && fstat(ttyFd, &ttyStat) == 0) {
    const int fd = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0 && fstat(fd, &ownStat) == 0 && ownStat.st_rdev == ttyStat.st_rdev) {
      inputFd_ = fd;
      ownInputFd_ = true;
    } else if (fd >= 0) {
      close(fd);
    }
  }
  if (!ownInputFd_) {
    inputFd_ = ttyFd;
    originalFlags_ = fcntl(ttyFd, F_GETFL);
    gOriginalFlags = originalFlags_;
  }

  int slot = 0;
  for (int signal : kCrashSignals) install(slot++, signal, nullptr, onCrash);
  for (int signal : kTerminationSignals) {
    // Not restarted: a call waiting on the disk (open, write, fsync) gives
    // up with EINTR, so the run ends at once instead of after the wait.
    if (!ignoredByParent(signal)) install(slot, signal, onTermination, nullptr, false);
    ++slot;
  }
  install(slot++, SIGWINCH, onResize, nullptr);
  if (!ignoredByParent(SIGTSTP)) install(slot, SIGTSTP, onStopRequest, nullptr);
  ++slot;
  install(slot, SIGCONT, onContinue, nullptr);
}

TerminalModes::~TerminalModes() {
  gArmed = 0;
  for (auto& saved : gSaved) {
    if (saved.installed) sigaction(saved.signal, &saved.action, nullptr);
    saved = SavedAction{};
  }
  tcsetattr(ttyFd_, TCSANOW, &original_);
  // Keys typed after the last read, a paste's tail: the shell must not get them.
  tcflush(ttyFd_, TCIFLUSH);
  if (ownInputFd_) {
    close(inputFd_);
  } else {
    fcntl(ttyFd_, F_SETFL, originalFlags_);
  }
  gNonBlockingFd = -1;
  close(gWakeRead);
  close(gWakeWrite);
  gWakeRead = gWakeWrite = -1;
  gOutFd = -1;
  gResetLength = 0;
  gGuardExists = false;
}

void TerminalModes::setInputBlocking(bool blocking) {
  if (ownInputFd_) return;
  if (blocking) {
    gNonBlockingFd = -1;
    fcntl(ttyFd_, F_SETFL, originalFlags_);
  } else {
    fcntl(ttyFd_, F_SETFL, originalFlags_ | O_NONBLOCK);
    gNonBlockingFd = ttyFd_;
  }
}

void TerminalModes::enterProgramModes() {
  if (!haveProgram_) {
    termios modes{};
    if (tcgetattr(ttyFd_, &modes) != 0) modes = original_;
    modes.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
    modes.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    modes.c_cflag &= ~(CSIZE | PARENB);
    modes.c_cflag |= CS8;
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
    program_ = modes;
    haveProgram_ = true;
  }
  tcsetattr(ttyFd_, TCSANOW, &program_);
  setInputBlocking(false);
  setStopHandled(true);
  gArmed = 1;
}

void TerminalModes::enterChildModes() {
  enterProgramModes();
  termios modes = program_;
  modes.c_lflag |= ISIG;
  modes.c_oflag = original_.c_oflag | OPOST;
  tcsetattr(ttyFd_, TCSANOW, &modes);
}

void TerminalModes::leaveProgramModes() {
  gArmed = 0;
  setStopHandled(false);
  tcsetattr(ttyFd_, TCSANOW, &original_);
  setInputBlocking(true);
}

TerminalModes::Leaving::Leaving(const TerminalModes& modes) : ttyFd_(modes.ttyFd_) {
  sigset_t ttou;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &previousMask_);
  const pid_t foreground = tcgetpgrp(ttyFd_);
  shellHasIt_ = foreground >= 0 && foreground != getpgrp() && tcgetattr(ttyFd_, &shellModes_) == 0;
}

TerminalModes::Leaving::~Leaving() {
  if (shellHasIt_) tcsetattr(ttyFd_, TCSANOW, &shellModes_);
  sigprocmask(SIG_SETMASK, &previousMask_, nullptr);
}

void TerminalModes::setStopHandled(bool handled) {
  SavedAction* saved = savedFor(SIGTSTP);
  if (saved == nullptr || !saved->installed) return;
  if (handled) {
    const struct sigaction act = restartedHandler(onStopRequest);
    sigaction(SIGTSTP, &act, nullptr);
  } else {
    sigaction(SIGTSTP, &saved->action, nullptr);
  }
}

void TerminalModes::setEmergencyReset(int outFd, std::string_view bytes) {
  const sig_atomic_t armed = gArmed;
  gArmed = 0;
  gOutFd = outFd;
  gResetLength = std::min(bytes.size(), sizeof gReset);
  std::memcpy(gReset, bytes.data(), gResetLength);
  gArmed = armed;
}

int TerminalModes::wakeFd() const { return gWakeRead; }

void TerminalModes::drainWake() {
  char buffer[64];
  while (read(gWakeRead, buffer, sizeof buffer) > 0) {
  }
}

bool TerminalModes::takeResize() { return gResized.exchange(0) != 0; }

bool TerminalModes::takeStopRequest() { return gStopRequested.exchange(0) != 0; }

bool TerminalModes::takeContinued() { return gContinued.exchange(0) != 0; }

void TerminalModes::stopUntilContinued() {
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

}  // namespace okq
