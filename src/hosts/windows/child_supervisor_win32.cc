// The Windows host's supervisor of a child. A break while the child runs has
// reached the child too (it shares the console); it gets kChildGraceMicros
// to end before its job is ended, and a second break ends it at once. The
// run then ends as after SIGINT on Linux. A closing window ends the run as a
// hang-up does.
#include <algorithm>
#include <csignal>
#include <cstdint>

#include "hosts/windows/console_control.hh"
#include "hosts/windows/child_process_win32.hh"
#include "hosts/windows/windows_host.hh"

namespace okq {
namespace {

constexpr int64_t kNever = INT64_MAX;
// How long after the child's end a break it ended with may still reach the
// control handler.
constexpr DWORD kLateBreakMillis = 100;
// A closing window ends the run as a hang-up does on Linux, with the same
// number, so that the exit status is the same 129.
constexpr int kHangUpSignal = 1;

}  // namespace

ChildResult WindowsHost::runChild(const std::vector<std::string>& argv, TextScreen& screen, ChildHandover& terminal) {
  terminal.handToChild(screen, Handover::Quiet);
  console_control::takeBreaks();  // a break before the child is not for it
  ChildProcess child(argv);
  int interruptedBy = 0;
  int64_t endAt = kNever;
  const auto stop = [&](int signal, int64_t at) {
    if (interruptedBy == 0) interruptedBy = signal;
    endAt = std::min(endAt, at);
  };
  while (child.started()) {
    if (child.wait(console_control::event(), waitMillisOr(monotonicMicros(), endAt, INFINITE))) break;
    // Read after the wait, which may have lasted the archiver's whole run so
    // far: the grace runs from the break.
    const int64_t now = monotonicMicros();
    if (console_control::takeBreaks() > 0) stop(SIGINT, interruptedBy != 0 ? 0 : now + kChildGraceMicros);
    // The window closes in a few seconds whatever is done: no grace.
    if (console_control::closing()) stop(kHangUpSignal, 0);
    if (monotonicMicros() >= endAt) child.terminate();
  }
  // A break that came as the child ended still ends the run. The handler
  // runs on a thread the console starts for it, so a child that the same
  // break ended may be seen to end first: the handler gets a moment.
  if (interruptedBy == 0 && !console_control::breakPending() && console_control::event() != nullptr) {
    WaitForSingleObject(console_control::event(), kLateBreakMillis);
  }
  if (interruptedBy == 0 && console_control::takeBreaks() > 0) interruptedBy = SIGINT;
  if (interruptedBy == 0 && console_control::closing()) interruptedBy = kHangUpSignal;
  ChildResult result = child.result();
  result.interruptedBy = interruptedBy;
  // cmd.exe ends a batch file that a break ended with status 0: the break
  // ended it, not success.
  if (interruptedBy == SIGINT && result.outcome == ChildResult::Outcome::Exited && result.status == 0) {
    result.outcome = ChildResult::Outcome::Signalled;
    result.status = SIGINT;
  }
  terminal.takeBack();
  return result;
}

}  // namespace okq
