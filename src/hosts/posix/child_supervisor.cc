// The POSIX host's supervisor of a child: it waits for the child, copying its
// standard error to the display, and acts on the signals that come for the
// run meanwhile. A termination signal is for the whole run: the child's
// group gets it too, and has the grace to end (PKZIP removes its temporary
// file) before what is left of it is killed; the shell may end before the
// archiver it started. One more such signal meanwhile kills the group at
// once. A stop takes the child's group along.
//
// A process of the group that stops while the group is in the background
// wants the terminal (SIGTTIN, SIGTTOU: it asks a question there). waitpid
// tells of no grandchild's stop, so the group is looked at every
// kAskingLookMicros; the display then gives the group the terminal and the
// group is continued. A stop of the group while it has the terminal (Ctrl+Z
// reaches it there) stops the run with it, as the terminal's suspend key does
// at any other time; and Ctrl+C reaches the child alone, so a child that
// ends by SIGINT then ends the run as a Ctrl+C for the run does.
//
// While the child has the terminal quietly, the wait also wakes when the
// display has something of its own to show (the next blink phase of the
// screen above the child's messages), and only then.
//
// When the child ends, what it leaves of its group (a process it started
// that lives on, one that may have taken the terminal without asking) is
// told to end (SIGTERM) and has the same grace before it is killed; the
// display then takes the terminal back, whoever holds it.
#include <algorithm>
#include <csignal>
#include <cstdint>

#include "hosts/posix/child_process.hh"
#include "hosts/posix/posix_host.hh"
#include "hosts/posix/process_group.hh"
#include "hosts/posix/run_signals.hh"

namespace okq {
namespace {

inline constexpr int64_t kNever = INT64_MAX;
// How soon a question of the archiver's is seen: sooner than an answer is
// typed, for a look at a few entries of /proc.
inline constexpr int64_t kAskingLookMicros = 50'000;

void stopWithChild(ChildProcess& child, ChildHandover& terminal) {
  child.signalGroup(SIGSTOP);
  terminal.leaveForStop();
  run_signals::stopUntilContinued();
  run_signals::takeContinued();  // this continue is handled right here
  terminal.returnToChild();
  child.signalGroup(SIGCONT);
}

// The signal the child's group is told to end with: the run's own where the
// archiver knows it (PKZIP removes its unfinished copy on SIGINT, SIGTERM and
// SIGHUP), else SIGTERM, as every other signal that ends the run ends it as
// SIGTERM does.
int passedOn(int signal) { return signal == SIGINT || signal == SIGHUP ? signal : SIGTERM; }

}  // namespace

ChildResult PosixHost::runChild(const std::vector<std::string>& argv, TextScreen& screen, ChildHandover& terminal) {
  terminal.handToChild(screen, Handover::Quiet);
  // Held from before the child exists: a repeated signal at any moment of
  // its life is then the wait's to act on, never an end that leaves the
  // child's group running.
  ChildWait waiting;
  ChildProcess child(argv);
  if (child.started()) waiting.setGroup(child.pid());
  int forwarded = 0;
  int64_t killAt = kNever;
  bool restTold = false;     // what the child left of its group was told to end
  bool asking = false;       // the group has the terminal
  bool askingLooked = true;  // false once the display turned an asking child down
  int64_t lookAt = monotonicMicros() + kAskingLookMicros;
  std::string copied;
  auto running = [&] { return !child.ended() || (killAt != kNever && !child.groupGone()); };
  while (child.started() && running()) {
    copied.clear();
    const bool looking = askingLooked && !child.ended();
    int64_t wake = looking ? std::min(killAt, lookAt) : killAt;
    if (!asking) wake = std::min(wake, terminal.watchWakeMicros(monotonicMicros()));
    child.waitStep(run_signals::wakeFd(), pollMillis(monotonicMicros(), wake), copied);
    if (!copied.empty()) terminal.showChildOutput(copied);
    if (run_signals::wakeFd() >= 0) run_signals::drainWake();
    if (!asking) terminal.watchWindow();
    if (looking && monotonicMicros() >= lookAt) {
      lookAt = monotonicMicros() + kAskingLookMicros;
      if (groupHasStoppedProcess(child.pid())) {
        if (asking) {
          stopWithChild(child, terminal);
        } else if (terminal.handToAskingChild(child.pid())) {
          asking = true;
          child.signalGroup(SIGCONT);
        } else {
          askingLooked = false;
        }
      }
    }
    if (const int signal = pendingTerminationSignal(); signal != 0 && forwarded == 0) {
      forwarded = signal;
      child.signalGroup(passedOn(signal));
      killAt = monotonicMicros() + childGraceMicros_;
    }
    if (child.ended() && forwarded == 0 && !restTold && !child.groupGone()) {
      restTold = true;
      // Left behind: told to end, continued in case it stopped for the
      // terminal, and killed after the grace.
      child.signalGroup(SIGTERM);
      child.signalGroup(SIGCONT);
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
  if (result.interruptedBy == 0 && asking && result.outcome == ChildResult::Outcome::Signalled &&
      result.status == SIGINT) {
    result.interruptedBy = SIGINT;  // Ctrl+C, typed to the child
  }
  terminal.takeBack();
  return result;
}

}  // namespace okq
