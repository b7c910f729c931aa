// The POSIX host's supervisor of a child: it waits for the child, copying its
// standard error to the display, and acts on the signals that come for the
// run meanwhile. A termination signal is for the whole run: the child's
// group gets it too, and has the grace to end (PKZIP removes its temporary
// file) before what is left of it is killed; the shell may end before the
// archiver it started. One more such signal meanwhile kills the group at
// once. A stop takes the child's group along.
#include <csignal>
#include <cstdint>

#include "console/posix/child_process.hh"
#include "console/posix/posix_host.hh"
#include "console/posix/run_signals.hh"

namespace okq {
namespace {

inline constexpr int64_t kNever = INT64_MAX;

void stopWithChild(ChildProcess& child, ChildHandover& terminal) {
  child.signalGroup(SIGSTOP);
  terminal.leaveForStop();
  run_signals::stopUntilContinued();
  run_signals::takeContinued();  // this continue is handled right here
  terminal.returnToChild();
  child.signalGroup(SIGCONT);
}

}  // namespace

ChildResult PosixHost::runChild(const std::vector<std::string>& argv, TextScreen& screen, ChildHandover& terminal) {
  terminal.handToChild(screen, Handover::Quiet);
  // Held from before the child exists: a repeated signal at any moment of
  // its life is then the wait's to act on, never an end that leaves the
  // child's group running.
  const ChildWait waiting;
  ChildProcess child(argv);
  int forwarded = 0;
  int64_t killAt = kNever;
  std::string copied;
  auto running = [&] { return !child.ended() || (forwarded != 0 && killAt != kNever && !child.groupGone()); };
  while (child.started() && running()) {
    copied.clear();
    child.waitStep(run_signals::wakeFd(), run_signals::pollTimeout(monotonicMicros(), killAt), copied);
    if (!copied.empty()) terminal.showChildOutput(copied);
    if (run_signals::wakeFd() >= 0) run_signals::drainWake();
    if (const int signal = pendingTerminationSignal(); signal != 0 && forwarded == 0) {
      forwarded = signal;
      child.signalGroup(signal);
      killAt = monotonicMicros() + childGraceMicros_;
    }
    if (ChildWait::takeRepeat() || monotonicMicros() >= killAt) {
      child.signalGroup(SIGKILL);
      killAt = kNever;
    }
    if (run_signals::takeStopRequest()) stopWithChild(child, terminal);
    if (run_signals::takeContinued()) {
      // Continued from outside: whoever stopped us may have changed the modes.
      terminal.returnToChild();
      child.signalGroup(SIGCONT);
    }
  }
  ChildResult result = child.result();
  // One that came as the child ended still ends the run here, not in the
  // middle of the next screen.
  result.interruptedBy = forwarded != 0 ? forwarded : pendingTerminationSignal();
  terminal.takeBack();
  return result;
}

}  // namespace okq
