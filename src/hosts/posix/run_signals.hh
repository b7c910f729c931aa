// What the signal handlers record for the run, for whatever waits on the
// host (the terminal, the child's supervisor, the disk): the termination
// signal that came, a stop asked for, a continue, a repeated termination
// signal while a child is waited for, a pipe that wakes a poll() so that
// no signal is missed between a check and the poll, and the record of the
// text file not yet put in place, which a handler that ends the process
// removes. The handlers themselves
// are the terminal's (devices/terminal/terminal_signals.hh). Every note is
// lock-free: safe in a signal handler.
#pragma once

#include <cstdint>

#include "safe_replace/safe_replace.hh"

namespace okq {

// The termination signal (SIGTERM, SIGHUP, SIGINT) that has arrived, or 0.
// A waiting system call is not restarted after one. A SIGTERM or SIGINT
// while one is pending ends the process at once, except while a child is
// waited for (see ChildWait); a further SIGHUP is only the same hang-up again
// and is ignored.
int pendingTerminationSignal();

// Records the signal unless one is pending already; whether it was recorded.
bool recordTerminationSignal(int signal) noexcept;
// Forgets the pending one, for a new guard of the terminal's modes.
void clearTerminationSignal() noexcept;

// Held while a child is waited for. A repeated SIGTERM or SIGINT then
// leaves the process alone: it is only recorded and wakes the wait, which
// kills the child's group at once and ends the run as the first signal
// does. Ending the process instead would leave the group running with
// nobody waiting for it.
class ChildWait {
 public:
  ChildWait();
  ~ChildWait();
  ChildWait(const ChildWait&) = delete;
  ChildWait& operator=(const ChildWait&) = delete;

  // Whether a repeated signal came since the last call.
  static bool takeRepeat();
};

namespace run_signals {

// Whether a ChildWait is held; if so the repeat is recorded and the wait
// woken.
bool noteRepeatInChildWait() noexcept;
void noteStopRequest() noexcept;
void noteContinued() noexcept;
// Wakes whoever polls wakeFd().
void wake() noexcept;

// Opens the pipe (throws when it cannot be made) and forgets every note;
// closes it again.
void open();
void close();

int wakeFd();
void drainWake();
// The text file being written (posix/text_file.hh), for a handler that ends
// the process to remove (removeUnlessPlaced, async-signal-safe).
safe_replace::UnfinishedRecord& unfinishedFile();
// Whether a stop was asked for (SIGTSTP) since the last call.
bool takeStopRequest();
// Whether the process was continued (SIGCONT) since the last call.
bool takeContinued();
// Stops the whole process group (SIGTSTP), or the process alone with
// SIGSTOP when the group is orphaned and SIGTSTP would be discarded, and
// returns once it is continued. SIGTSTP must have its previous action.
void stopUntilContinued();

// Milliseconds for a poll() that waits until the wake time (on the
// monotonic clock; INT64_MAX: for ever) or for a signal, rounded up so that a
// wake never comes early and turns into a busy loop; -1 waits for ever.
int pollTimeout(int64_t now, int64_t wake);

}  // namespace run_signals
}  // namespace okq
