// The signals that concern the terminal and the run. A crash signal restores
// the terminal through a path that is safe inside a signal handler, then
// takes its previous action. Every other signal is only recorded here and
// acted on by the device between two frames, so nothing is ever written
// into the middle of one. TerminalModes installs the handlers and keeps the
// emergency restore told what to put back.
#pragma once

#include <termios.h>

#include <string_view>

#include "console/posix/termination_signal.hh"

namespace okq {

// Puts back the saved termios, discards unread input and writes the fixed
// reset sequence (show the cursor, reset the attributes, leave the alternate
// screen). Only tcsetattr, tcflush, fcntl and write: safe to call from a
// signal handler. Does nothing unless it is armed (the program's modes are
// in force).
void emergencyTerminalRestore() noexcept;

// The termination signal that has arrived is kept in posix/termination_signal.hh.
// A waiting system call is not restarted after one. A SIGTERM or SIGINT
// while one is pending ends the process at once, except while a child is
// waited for (see ChildWait); a further SIGHUP is only the same hang-up
// again and is ignored.

// Held while the device waits for a child. A repeated SIGTERM or SIGINT
// then leaves the process alone: it is only recorded and wakes the wait,
// which kills the child's group at once and ends the run as the first
// signal does. Ending the process instead would leave the group running
// with nobody waiting for it.
class ChildWait {
 public:
  ChildWait();
  ~ChildWait();
  ChildWait(const ChildWait&) = delete;
  ChildWait& operator=(const ChildWait&) = delete;

  // Whether a repeated signal came since the last call.
  static bool takeRepeat();
};

namespace signals {

// Installs the handlers, all flags clear, and the pipe that wakes a poll.
// A signal the parent ignores where that is respected (the termination
// signals, SIGTSTP) stays ignored. Throws when the pipe cannot be made.
void install();
// Puts every previous action back and closes the pipe; disarms.
void uninstall();

// What the emergency restore puts back: the terminal's modes, and the
// flags of a shared descriptor while nonBlockingFd (-1: none) has
// O_NONBLOCK set by us.
void setRestoreModes(int ttyFd, const termios& original, int originalFlags);
void setNonBlockingFd(int fd);
// What it writes, and to which descriptor.
void setEmergencyReset(int outFd, std::string_view bytes);
void setArmed(bool armed);

// Our SIGTSTP handler, or its previous action.
void setStopHandled(bool handled);

int wakeFd();
void drainWake();
bool takeResize();
bool takeStopRequest();
bool takeContinued();
// Stops the whole process group (SIGTSTP), or the process alone with
// SIGSTOP when the group is orphaned and SIGTSTP would be discarded, and
// returns once it is continued.
void stopUntilContinued();

}  // namespace signals
}  // namespace okq
