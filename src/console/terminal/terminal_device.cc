// Waiting is one poll() on the terminal
// and the signal pipe, timed to the caller's deadline, the decoder's escape
// timeout and the next blink phase, whichever comes first; nothing spins.
// A signal wakes the poll through the pipe and is handled right after it.
#include "console/terminal/terminal_device.hh"

#include <poll.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <csignal>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/posix/child_process.hh"
#include "console/terminal/terminal_signals.hh"
#include "console/ticks.hh"

namespace okq {
namespace {

int checkedTerminal(int inFd, int outFd) {
  auto name = [](int fd) {
    if (fd == STDIN_FILENO) return std::string("standard input");
    if (fd == STDOUT_FILENO) return std::string("standard output");
    return "descriptor " + std::to_string(fd);
  };
  if (!isatty(inFd)) throw std::runtime_error(name(inFd) + " is not a terminal");
  if (!isatty(outFd)) throw std::runtime_error(name(outFd) + " is not a terminal");
  return inFd;
}

// Milliseconds for poll(), rounded up so that a wake never comes early and
// turns into a busy loop; -1 waits for ever.
int pollTimeout(int64_t now, int64_t wake) {
  if (wake == kNoDeadline) return -1;
  if (wake <= now) return 0;
  return static_cast<int>(std::min<int64_t>((wake - now + 999) / 1000, INT_MAX));
}

}  // namespace

TerminalDevice::TerminalDevice(Host& host, int inFd, int outFd, int64_t childGraceMicros)
    : host_(host),
      outFd_(outFd), childGraceMicros_(childGraceMicros), modes_(checkedTerminal(inFd, outFd)) {
  tzset();
  curses_ = std::make_unique<CursesSession>(inFd, outFd);
  presenter_ = std::make_unique<Presenter>(*curses_);
  modes_.enterProgramModes();
  curses_->rememberProgramModes();
  std::string reset = curses_->resetSequence();
  reset += curses_->usesAlternateScreen() ? curses_->leaveAlternateSequence() : std::string("\r\n");
  modes_.setEmergencyReset(outFd, reset);
  // The window's own size, not what LINES and COLUMNS may say.
  handleResize();
}

TerminalDevice::~TerminalDevice() {
  try {
    // The frame is written again whatever curses leaves: the alternate
    // screen goes away, endwin clears the bottom line in the colours it
    // assumed, and after a child the terminal shows the child's output.
    if (!curses_->left()) {
      presenter_->showBlinkingText();
      curses_->leave();
    }
    std::string out;
    if (presenter_->presented()) out += curses_->frameSequence(presenter_->frame());
    out += curses_->resetSequence();
    if (presenter_->presented()) out += endPlacement();
    writeOut(out);
  } catch (...) {
    // Nothing more can be shown; the modes are put back below regardless.
  }
  curses_.reset();
}

// The last screen must not scroll (see Presenter::shellRow); the cursor goes
// to its last row first, so that a line end from there reaches the row below
// it or scrolls by one. The terminal's own colours are set just before.
std::string TerminalDevice::endPlacement() const {
  const int lastRow = curses_->frameRows();
  std::string out = curses_->cursorTo(lastRow, 1);
  if (presenter_->shellRow(curses_->lines() > lastRow) == Presenter::ShellRow::kLastRow) {
    return out + curses_->clearBelowSequence();
  }
  return out + "\r\n" + curses_->clearBelowSequence();
}

int TerminalDevice::rowsShown() const { return curses_->frameRows(); }

int64_t TerminalDevice::idleWakeMicros(int64_t nowMicros) { return Presenter::nextBlinkPhase(nowMicros); }

void TerminalDevice::present(TextScreen& screen) {
  if (modes_.takeResize()) handleResize();
  presenter_->present(screen, monotonicMicros());
}

void TerminalDevice::handleResize() {
  winsize size{};
  if (ioctl(outFd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    curses_->resize(size.ws_row, size.ws_col);
  }
  presenter_->windowChanged();
}

// The stop runs the same path as a child: the terminal goes back to the
// shell's modes and screen, and everything is drawn anew on return.
void TerminalDevice::suspend() {
  {
    const TerminalModes::Leaving leaving(modes_);
    leaveTerminal(Handover::ToShell);
  }
  modes_.stopUntilContinued();
  modes_.takeContinued();  // this continue is handled right here
  resume();
}

void TerminalDevice::resume() {
  // Whoever had the terminal meanwhile may have changed its modes, its
  // screen, its cursor and its size.
  reenterTerminal();
  handleResize();
  presenter_->redraw();
}

// A child gets the frame as it stands, in the terminal's own colours
// after it, with the cursor where the model has it (see the destructor):
// its messages go on below what the screen shows. The shell of a stop gets
// its modes and the attributes reset.
void TerminalDevice::leaveTerminal(Handover to) {
  curses_->leave();
  std::string out;
  if (to == Handover::ToChild) {
    modes_.enterChildModes();
    out += curses_->frameSequence(presenter_->frame());
  } else {
    modes_.leaveProgramModes();
  }
  out += curses_->resetSequence();
  if (to == Handover::ToChild) {
    out += curses_->cursorTo(std::min(presenter_->cursorRow(), curses_->frameRows()),
                             std::min(presenter_->cursorColumn(), curses_->frameColumns()));
  }
  writeOut(out);
}

void TerminalDevice::reenterTerminal() {
  modes_.enterProgramModes();
  curses_->forgetCursor();
  presenter_->repaintAtNextPresent();  // curses re-enters its screen at the next frame
}

void TerminalDevice::handleSignals() {
  if (modes_.takeStopRequest()) suspend();
  if (modes_.takeContinued()) resume();
  if (modes_.takeResize()) {
    handleResize();
    presenter_->redraw();
  }
}

bool TerminalDevice::readInput(std::vector<Key>& keys) {
  std::string bytes;
  char buffer[4096];
  bool open = true;
  for (;;) {
    const ssize_t n = read(modes_.inputFd(), buffer, sizeof buffer);
    if (n > 0) {
      bytes.append(buffer, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // EAGAIN: all read. End of file or EIO: the terminal has hung up.
      open = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
      break;
    }
  }
  if (!bytes.empty()) decoder_.push(bytes, monotonicMicros(), keys);
  return open;
}

InputState TerminalDevice::waitForInput(int64_t deadlineMicros, std::vector<Key>& keys) {
  const size_t before = keys.size();
  auto closed = [this] { return hungUp_ || pendingTerminationSignal() != 0; };
  for (;;) {
    if (closed()) return InputState::Closed;
    handleSignals();
    int64_t now = monotonicMicros();
    int64_t wake = deadlineMicros;
    if (const auto escape = decoder_.deadline()) wake = std::min(wake, *escape);
    wake = std::min(wake, presenter_->blinkWake(now));
    pollfd fds[2] = {{modes_.inputFd(), POLLIN, 0}, {modes_.wakeFd(), POLLIN, 0}};
    if (poll(fds, 2, pollTimeout(now, wake)) < 0 && errno != EINTR) {
      hungUp_ = true;  // nothing left to wait on
      return InputState::Closed;
    }
    if (fds[1].revents != 0) modes_.drainWake();
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !readInput(keys)) hungUp_ = true;
    if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) hungUp_ = true;
    if (!closed()) handleSignals();
    now = monotonicMicros();
    if (const auto escape = decoder_.deadline(); escape && *escape <= now) decoder_.flush(now, keys);
    presenter_->blinkIfDue(now);
    if (keys.size() > before) return InputState::Open;
    if (closed()) return InputState::Closed;
    if (now >= deadlineMicros) return InputState::Open;
  }
}

ChildResult TerminalDevice::runChild(const std::vector<std::string>& argv, TextScreen& screen) {
  // The child's messages go below what the screen shows, so it is all shown
  // first, blinking text included.
  present(screen);
  presenter_->showBlinkingText();
  leaveTerminal(Handover::ToChild);

  // Held from before the child exists: a repeated signal at any moment of
  // its life is then the wait's to act on, never an end that leaves the
  // child's group running.
  const ChildWait waiting;
  ChildProcess child(argv);
  const int interruptedBy = waitForChild(child);
  ChildResult result = child.result();
  result.interruptedBy = interruptedBy;

  reenterTerminal();
  return result;
}

// A termination signal is for the whole run: the child's group gets it too,
// and has the grace to end (PKZIP removes its temporary file) before what is
// left of it is killed; the shell may end before the archiver it
// started. One more such signal meanwhile kills the group at once. A stop
// takes the child's group along.
int TerminalDevice::waitForChild(ChildProcess& child) {
  int forwarded = 0;
  int64_t killAt = kNoDeadline;
  std::string copied;
  auto running = [&] { return !child.ended() || (forwarded != 0 && killAt != kNoDeadline && !child.groupGone()); };
  while (child.started() && running()) {
    copied.clear();
    child.waitStep(modes_.wakeFd(), pollTimeout(monotonicMicros(), killAt), copied);
    writeOut(copied);
    modes_.drainWake();
    if (const int signal = pendingTerminationSignal(); signal != 0 && forwarded == 0) {
      forwarded = signal;
      child.signalGroup(signal);
      killAt = monotonicMicros() + childGraceMicros_;
    }
    if (ChildWait::takeRepeat() || monotonicMicros() >= killAt) {
      child.signalGroup(SIGKILL);
      killAt = kNoDeadline;
    }
    if (modes_.takeStopRequest()) stopWithChild(child);
    if (modes_.takeContinued()) {
      // Continued from outside: whoever stopped us may have changed the modes.
      modes_.enterChildModes();
      child.signalGroup(SIGCONT);
    }
  }
  // One that came as the child ended still ends the run here, not in the
  // middle of the next screen.
  return forwarded != 0 ? forwarded : pendingTerminationSignal();
}

void TerminalDevice::stopWithChild(ChildProcess& child) {
  child.signalGroup(SIGSTOP);
  modes_.leaveProgramModes();
  modes_.stopUntilContinued();
  modes_.takeContinued();  // this continue is handled right here
  modes_.enterChildModes();
  child.signalGroup(SIGCONT);
}

void TerminalDevice::ringBell() { presenter_->ringBell(); }

int TerminalDevice::closedExitStatus() const {
  const int signal = pendingTerminationSignal();
  return 128 + (signal != 0 ? signal : SIGHUP);
}

void TerminalDevice::writeOut(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(outFd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return;  // the terminal is gone; nothing more can be shown
    }
  }
}

}  // namespace okq
