// The signals that concern the terminal and the run. A crash signal restores
// the terminal through a path that is safe inside a signal handler, then
// takes its previous action. Every other signal is only recorded here and
// acted on by the device between two frames, so nothing is ever written
// into the middle of one. TerminalModes installs the handlers and keeps the
// emergency restore told what to put back.
#pragma once

#include <signal.h>
#include <termios.h>

#include <string_view>

#include "hosts/posix/run_signals.hh"

namespace okq {

// Puts back the saved termios, discards unread input and writes the fixed
// reset sequence (show the cursor, reset the attributes, leave the alternate
// screen). Only tcsetattr, tcflush, fcntl and write: safe to call from a
// signal handler. Does nothing unless it is armed (the program's modes are
// in force).
void emergencyTerminalRestore() noexcept;

// Holds SIGTTOU for its lifetime: the program may change the terminal's
// modes or its foreground group from the background (while an archiver that
// asks has the terminal, or when a shell has taken it back), where the
// terminal would otherwise stop it. Only sigprocmask: safe in a handler.
class TerminalStopHeld {
 public:
  TerminalStopHeld() noexcept;
  ~TerminalStopHeld();
  TerminalStopHeld(const TerminalStopHeld&) = delete;
  TerminalStopHeld& operator=(const TerminalStopHeld&) = delete;

 private:
  sigset_t previous_{};
};

// The termination signal, a stop, a continue and a repeat while a child is
// waited for are recorded in hosts/posix/run_signals.hh, whose pipe wakes a poll.

namespace signals {

// Installs the handlers, all flags clear, and opens the run's pipe that
// wakes a poll. A signal the parent ignores where that is respected (the
// termination signals, SIGTSTP) stays ignored. Throws when the pipe cannot
// be made.
void install();
// Puts every previous action back and closes the run's pipe; disarms.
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

bool takeResize();

}  // namespace signals
}  // namespace okq
