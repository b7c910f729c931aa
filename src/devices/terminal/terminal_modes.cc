// The termios guard. What the emergency restore needs of it (the modes to
// put back, the descriptor left non-blocking, the reset sequence) is handed
// to it as it changes.
#include "devices/terminal/terminal_modes.hh"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <string>

#include "devices/terminal/terminal_restore.hh"

namespace okq {
namespace {

bool gGuardExists = false;

// Bytes as they come, none echoed, none taken for editing or signals or flow
// control, none changed.
termios withRawInput(termios modes) {
  modes.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
  modes.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  modes.c_cflag &= ~(CSIZE | PARENB);
  modes.c_cflag |= CS8;
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  return modes;
}

}  // namespace

TerminalModes::TerminalModes(int ttyFd, RunEvents& events) : ttyFd_(ttyFd), events_(events) {
  if (gGuardExists) throw std::logic_error("the terminal's modes are already held");
  if (tcgetattr(ttyFd, &original_) != 0) {
    throw std::runtime_error(std::string("cannot read the terminal's modes: ") + std::strerror(errno));
  }
  gGuardExists = true;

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
  }
  terminal_restore::setRestoreModes(ttyFd, original_, originalFlags_);
  events_.setEmergencyRestore(emergencyTerminalRestore);
}

TerminalModes::~TerminalModes() {
  events_.setEmergencyRestore(nullptr);
  events_.setStopHandled(false);
  terminal_restore::clear();
  tcsetattr(ttyFd_, TCSANOW, &original_);
  // Keys typed after the last read, a paste's tail: the shell must not get them.
  tcflush(ttyFd_, TCIFLUSH);
  if (ownInputFd_) {
    close(inputFd_);
  } else {
    fcntl(ttyFd_, F_SETFL, originalFlags_);
  }
  gGuardExists = false;
}

void TerminalModes::setInputBlocking(bool blocking) {
  if (ownInputFd_) return;
  if (blocking) {
    terminal_restore::setNonBlockingFd(-1);
    fcntl(ttyFd_, F_SETFL, originalFlags_);
  } else {
    fcntl(ttyFd_, F_SETFL, originalFlags_ | O_NONBLOCK);
    terminal_restore::setNonBlockingFd(ttyFd_);
  }
}

void TerminalModes::enterProgramModes() {
  if (!haveProgram_) {
    termios modes{};
    if (tcgetattr(ttyFd_, &modes) != 0) modes = original_;
    program_ = withRawInput(modes);
    haveProgram_ = true;
  }
  setOwnModes(program_);
}

void TerminalModes::enterAnswerModes() { setOwnModes(withRawInput(original_)); }

// Line editing stays as the user has it: a key that the start's modes take
// for editing (erase, kill) acts on what waits unread, as in the shell.
void TerminalModes::enterChildModes() {
  termios modes = original_;
  modes.c_iflag &= ~IXON;
  modes.c_lflag &= ~(ECHO | ECHONL);
  modes.c_lflag |= ISIG;
  modes.c_oflag |= OPOST;
  setOwnModes(modes);
}

void TerminalModes::setOwnModes(const termios& modes) {
  tcsetattr(ttyFd_, TCSANOW, &modes);
  setInputBlocking(false);
  events_.setStopHandled(true);
  terminal_restore::setArmed(true);
}

void TerminalModes::enterAskingModes() {
  termios modes = original_;
  modes.c_lflag |= ECHO;
  // The child's messages are still copied on by the program, which is then
  // in the background.
  modes.c_lflag &= ~TOSTOP;
  tcsetattr(ttyFd_, TCSANOW, &modes);
}

namespace {

// tcsetpgrp from the background sends SIGTTOU unless it is held.
bool setForeground(int ttyFd, pid_t group) {
  const TerminalStopHeld held;
  return tcsetpgrp(ttyFd, group) == 0;
}

}  // namespace

bool TerminalModes::giveForeground(pid_t group) { return setForeground(ttyFd_, group); }

void TerminalModes::takeForeground() { setForeground(ttyFd_, getpgrp()); }

void TerminalModes::leaveProgramModes() {
  terminal_restore::setArmed(false);
  events_.setStopHandled(false);
  tcsetattr(ttyFd_, TCSANOW, &original_);
  setInputBlocking(true);
}

TerminalModes::Leaving::Leaving(const TerminalModes& modes) : ttyFd_(modes.ttyFd_) {
  const pid_t foreground = tcgetpgrp(ttyFd_);
  shellHasIt_ = foreground >= 0 && foreground != getpgrp() && tcgetattr(ttyFd_, &shellModes_) == 0;
}

TerminalModes::Leaving::~Leaving() {
  if (shellHasIt_) tcsetattr(ttyFd_, TCSANOW, &shellModes_);
}

void TerminalModes::setEmergencyReset(int outFd, std::string_view bytes) {
  terminal_restore::setEmergencyReset(outFd, bytes);
}

int TerminalModes::wakeFd() const { return static_cast<int>(events_.wakeHandle()); }

void TerminalModes::drainWake() { events_.drainWake(); }

bool TerminalModes::takeResize() { return events_.takeResize(); }

bool TerminalModes::takeStopRequest() { return events_.takeStopRequest(); }

bool TerminalModes::takeContinued() { return events_.takeContinued(); }

void TerminalModes::stopUntilContinued() { events_.stopUntilContinued(); }

}  // namespace okq
