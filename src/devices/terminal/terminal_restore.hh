// The terminal put back from inside a signal handler: the host's handlers
// (hosts/posix/run_signals.hh) call the emergency restore that the terminal
// modes guard registers with the run's events before a crash, a quit or an
// insisting termination signal ends the process. Every other signal is only
// recorded by the host and acted on by the device between two frames, so
// nothing is ever written into the middle of one. The guard keeps the
// restore told what to put back.
#pragma once

#include <signal.h>
#include <termios.h>

#include <string_view>

namespace okq {

// Puts back the saved termios, discards unread input and writes the fixed
// reset sequence (show the cursor, reset the attributes, leave the alternate
// screen). Only sigprocmask, tcsetattr, tcflush, fcntl and write: safe to
// call from a signal handler. Does nothing unless it is armed (the program's
// modes are in force).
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

namespace terminal_restore {

// What the emergency restore puts back: the terminal's modes, and the
// flags of a shared descriptor while nonBlockingFd (-1: none) has
// O_NONBLOCK set by us.
void setRestoreModes(int ttyFd, const termios& original, int originalFlags);
void setNonBlockingFd(int fd);
// What it writes, and to which descriptor.
void setEmergencyReset(int outFd, std::string_view bytes);
void setArmed(bool armed);
// Forgets all of it; disarms.
void clear();

}  // namespace terminal_restore
}  // namespace okq
