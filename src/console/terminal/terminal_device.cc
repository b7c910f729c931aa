// Presenting is a diff against the cells last presented, so a present with
// nothing new costs a few comparisons. Waiting is one poll() on the terminal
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
#include "console/posix/clock.hh"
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

TerminalDevice::TerminalDevice(int inFd, int outFd, int64_t childGraceMicros)
    : outFd_(outFd), childGraceMicros_(childGraceMicros), modes_(checkedTerminal(inFd, outFd)) {
  tzset();
  curses_ = std::make_unique<CursesSession>(inFd, outFd);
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
      if (fits_) {
        redrawBlinking(true);
        curses_->update();
      }
      curses_->leave();
    }
    std::string out;
    if (presented_) out += curses_->frameSequence(shown_);
    out += curses_->resetSequence();
    if (presented_) out += endPlacement();
    writeOut(out);
  } catch (...) {
    // Nothing more can be shown; the modes are put back below regardless.
  }
  curses_.reset();
}

// The last screen must not scroll: the cursor goes to the first row below
// it, or where the terminal has none, onto its last row when that row is
// blank, cleared in the terminal's own colours (set just before) for the
// shell's prompt. Only a last row that holds text is scrolled up, one row.
std::string TerminalDevice::endPlacement() const {
  const int lastRow = curses_->frameRows();
  std::string out = curses_->cursorTo(lastRow, 1);
  if (curses_->lines() <= lastRow && rowBlank(lastRow)) return out + curses_->clearBelowSequence();
  return out + "\r\n" + curses_->clearBelowSequence();
}

int TerminalDevice::rowsShown() const { return curses_->frameRows(); }

bool TerminalDevice::rowBlank(int row) const {
  const auto& cells = shown_[row - 1];
  return std::all_of(cells.begin(), cells.end(), [](const Cell& cell) {
    return cell.code == ' ' || cell.code == 0 || cell.code == 255;  // the glyphs that show nothing
  });
}

int64_t TerminalDevice::monotonicMicros() { return monotonicClockMicros(); }

int64_t TerminalDevice::microsSinceMidnight() { return localMicrosSinceMidnight(); }

bool TerminalDevice::blinkShown(int64_t now) const { return (now / kBlinkHalfPeriodMicros) % 2 == 0; }

int64_t TerminalDevice::nextBlinkPhase(int64_t now) { return (now / kBlinkHalfPeriodMicros + 1) * kBlinkHalfPeriodMicros; }

int64_t TerminalDevice::idleWakeMicros() { return nextBlinkPhase(monotonicMicros()); }

void TerminalDevice::present(TextScreen& screen) {
  if (modes_.takeResize()) handleResize();
  std::bitset<kRows> rows = screen.takeDirtyRows();
  if (repaintAll_) rows.set();
  const bool shown = blinkShown(monotonicMicros());
  const bool phaseChanged = shown != drawnBlinkShown_;
  drawnBlinkShown_ = shown;
  // Too small a window: shown_ still follows the model, nothing is drawn.
  const bool drawing = fits_;
  bool changed = false;
  if (drawing && repaintAll_) {
    curses_->repaintAll();
    changed = true;
  }
  for (int row = 1; row <= kRows; ++row) {
    const bool dirty = rows.test(row - 1);
    if (!dirty && !(phaseChanged && blinkRows_.test(row - 1))) continue;
    bool rowBlinks = false;
    for (int column = 1; column <= kColumns; ++column) {
      Cell& old = shown_[row - 1][column - 1];
      const Cell cell = dirty ? screen.cell(row, column) : old;
      if (drawing && (repaintAll_ || cell != old || (phaseChanged && cell.blink))) {
        curses_->drawCell(row, column, cell, shown || !cell.blink);
        changed = true;
      }
      old = cell;
      rowBlinks = rowBlinks || cell.blink;
    }
    blinkRows_.set(row - 1, rowBlinks);
  }

  const bool visible = screen.cursorVisible();
  if (visible != cursorVisible_ ||
      (visible && (screen.cursorRow() != cursorRow_ || screen.cursorColumn() != cursorColumn_))) {
    changed = true;
  }
  cursorVisible_ = visible;
  cursorRow_ = screen.cursorRow();
  cursorColumn_ = screen.cursorColumn();
  presented_ = true;
  // The bell goes out first: it belongs to what the frame shows.
  ringPendingBell();
  if (!drawing) {
    if (!noticeShown_) drawNotice();
    return;  // repaintAll_ stays: the first frame that fits is drawn whole
  }
  if (changed) {
    placeCursor();
    curses_->update();
  }
  repaintAll_ = false;
}

void TerminalDevice::ringPendingBell() {
  if (!bellPending_) return;
  bellPending_ = false;
  curses_->bell();
}

void TerminalDevice::redrawBlinking(bool shown) {
  for (int row = 1; row <= kRows; ++row) {
    if (!blinkRows_.test(row - 1)) continue;
    for (int column = 1; column <= kColumns; ++column) {
      const Cell& cell = shown_[row - 1][column - 1];
      if (cell.blink) curses_->drawCell(row, column, cell, shown);
    }
  }
  drawnBlinkShown_ = shown;
  placeCursor();
}

void TerminalDevice::placeCursor() { curses_->placeCursor(cursorVisible_, cursorRow_, cursorColumn_); }

void TerminalDevice::handleResize() {
  winsize size{};
  if (ioctl(outFd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    curses_->resize(size.ws_row, size.ws_col);
  }
  fits_ = curses_->lines() >= kNeededRows && curses_->columns() >= kNeededColumns;
  noticeShown_ = false;
  repaintAll_ = true;
}

void TerminalDevice::redrawAll() {
  if (!presented_) return;  // the first present draws
  if (!fits_) {
    drawNotice();
    return;
  }
  curses_->repaintAll();
  for (int row = 1; row <= kRows; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      const Cell& cell = shown_[row - 1][column - 1];
      curses_->drawCell(row, column, cell, drawnBlinkShown_ || !cell.blink);
    }
  }
  placeCursor();
  curses_->update();
  repaintAll_ = false;
}

void TerminalDevice::drawNotice() {
  const std::string now =
      "(it is now " + std::to_string(curses_->columns()) + " x " + std::to_string(curses_->lines()) + ")";
  curses_->showNotice({"Please make this window at least " + std::to_string(kNeededColumns) + " x " +
                           std::to_string(kNeededRows),
                       now});
  noticeShown_ = true;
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
  redrawAll();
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
    out += curses_->frameSequence(shown_);
  } else {
    modes_.leaveProgramModes();
  }
  out += curses_->resetSequence();
  if (to == Handover::ToChild) {
    out += curses_->cursorTo(std::min(cursorRow_, curses_->frameRows()),
                             std::min(cursorColumn_, curses_->frameColumns()));
  }
  writeOut(out);
}

void TerminalDevice::reenterTerminal() {
  modes_.enterProgramModes();
  curses_->forgetCursor();
  repaintAll_ = true;  // curses re-enters its screen at the next frame
}

void TerminalDevice::handleSignals() {
  if (modes_.takeStopRequest()) suspend();
  if (modes_.takeContinued()) resume();
  if (modes_.takeResize()) {
    handleResize();
    redrawAll();
  }
}

void TerminalDevice::blinkIfDue(int64_t now) {
  // Before the first present and after a child, the next present draws.
  if (!presented_ || repaintAll_ || !fits_ || blinkRows_.none()) return;
  const bool shown = blinkShown(now);
  if (shown == drawnBlinkShown_) return;
  redrawBlinking(shown);
  curses_->update();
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
    if (presented_ && fits_ && blinkRows_.any()) {
      wake = std::min(wake, nextBlinkPhase(now));
    }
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
    blinkIfDue(now);
    if (keys.size() > before) return InputState::Open;
    if (closed()) return InputState::Closed;
    if (now >= deadlineMicros) return InputState::Open;
  }
}

ChildResult TerminalDevice::runChild(const std::vector<std::string>& argv, TextScreen& screen) {
  // The child's messages go below what the screen shows, so it is all shown
  // first, blinking text included.
  present(screen);
  redrawBlinking(true);
  curses_->update();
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

void TerminalDevice::ringBell() { bellPending_ = true; }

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
