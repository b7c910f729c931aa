// The run's events on POSIX (console/run_events.hh): the host's signal
// handlers, installed once for the run whatever the device, and what they
// record for whatever waits on the host (the display, the child's
// supervisor, the disk): the termination signal that came, a stop asked for,
// a continue, a resize, a repeated termination signal while a child is
// waited for, a pipe that wakes a poll() so that no signal is missed between
// a check and the poll, and the record of the text file not yet put in
// place, which a handler that ends the process removes. Every note is
// lock-free: safe in a signal handler.
//
// What each signal does:
//   SIGTERM, SIGHUP, SIGINT, and the others whose default would end the
//   process without a word (SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
//   SIGXCPU, SIGXFSZ, SIGIO, SIGPWR, SIGSTKFLT, SIGRTMIN+3 to SIGRTMAX):
//       recorded; the run ends as for SIGTERM, with 128 + the signal's number
//   SIGQUIT: the display put back, the child's group told to end (SIGTERM),
//       the unfinished file removed, then the process ends as SIGQUIT does
//       (a core where the user allows one)
//   SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP (a crash): the
//       same, then the previous action
//   SIGPIPE: ignored; a write to a closed pipe fails where it is made
//   SIGWINCH, SIGTSTP, SIGCONT: recorded for the display
// A signal the parent left ignored where that is respected (nohup, a shell
// without job control: the termination signals, SIGTSTP, SIGQUIT) stays
// ignored.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include "console/run_events.hh"
#include "safe_replace/safe_replace.hh"

namespace okq {

// The termination signal that has arrived, or 0. A waiting system call is
// not restarted after one. A second one while one is pending ends the
// process at once, except while a child is waited for (see ChildWait); a
// further SIGHUP is only the same hang-up again and is ignored.
int pendingTerminationSignal();

// Records the signal unless one is pending already; whether it was recorded.
bool recordTerminationSignal(int signal) noexcept;

// Held while a child is waited for. A repeated termination signal then
// leaves the process alone: it is only recorded and wakes the wait, which
// kills the child's group at once and ends the run as the first signal
// does. Ending the process instead would leave the group running with
// nobody waiting for it. A quit or a crash meanwhile tells the group to end
// before the process does.
class ChildWait {
 public:
  ChildWait();
  ~ChildWait();
  ChildWait(const ChildWait&) = delete;
  ChildWait& operator=(const ChildWait&) = delete;

  // The child's process group, once it runs.
  void setGroup(pid_t group) noexcept;
  // Whether a repeated signal came since the last call.
  static bool takeRepeat();
};

// The run's events of the POSIX host: the handlers are installed for the
// lifetime of one of these (only one at a time), and every previous action
// is put back at its end.
class RunSignals final : public RunEvents {
 public:
  // Installs the handlers and opens the pipe that wakes a poll; throws when
  // the pipe cannot be made.
  RunSignals();
  ~RunSignals() override;
  RunSignals(const RunSignals&) = delete;
  RunSignals& operator=(const RunSignals&) = delete;

  int endingSignal() const override { return pendingTerminationSignal(); }
  bool takeStopRequest() override;
  bool takeContinued() override;
  bool takeResize() override;
  // Stops the whole process group (SIGTSTP), or the process alone with
  // SIGSTOP when the group is orphaned and SIGTSTP would be discarded, and
  // returns once it is continued. SIGTSTP must have its previous action.
  void stopUntilContinued() override;
  // Our SIGTSTP handler, or its previous action.
  void setStopHandled(bool handled) override;
  std::intptr_t wakeHandle() const override;
  void drainWake() override;
  void setEmergencyRestore(EmergencyRestore restore) override;
};

namespace run_signals {

// The notes as RunSignals reads them, for the host's own waits (the
// child's supervisor), which work whether or not the handlers are installed
// (a test's host): nothing is then noted, and there is no pipe (-1).
// Wakes whoever polls the run's pipe.
void wake() noexcept;
int wakeFd();
void drainWake();
bool takeStopRequest();
bool takeContinued();
void stopUntilContinued();
// The text file being written (hosts/posix/text_file.hh), for a handler
// that ends the process to remove (removeUnlessPlaced, async-signal-safe).
safe_replace::UnfinishedRecord& unfinishedFile();


}  // namespace run_signals
}  // namespace okq
