// Waiting is one poll() on the terminal
// and the signal pipe, timed to the caller's deadline, the decoder's escape
// timeout and the next blink phase, whichever comes first; nothing spins.
// A signal wakes the poll through the pipe and is handled right after it.
#include "devices/terminal/terminal_device.hh"

#include <poll.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <csignal>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/ticks.hh"
#include "devices/terminal/terminal_restore.hh"
#include "devices/terminal/terminfo_entry.hh"
#include "plain_text/utf8.hh"

namespace okq {
namespace {

// The colours a child's messages are written in: those of the screen it
// runs under, the progress line's background.
constexpr Cell kChildText{' ', 0, 7, false};
// How much of what the child wrote is kept to show it again under a frame
// drawn anew (after the small-window notice): the last lines of it.
constexpr size_t kChildShownKept = 16 * 1024;

// xterm and mlterm send Alt with a letter by default as the letter with its
// eighth bit set, which arrives as a character of its own (ñ for Alt+Q): for
// the run their eight-bit input (mode 1034) goes off and meta-sends-escape
// (1036) on, so that Alt is an ESC prefix; both are saved first and put back
// after with XTSAVE and XTRESTORE, which both terminals have. A terminal
// without these modes passes over the sequences.
constexpr const char* kMetaKeysOn = "\x1b[?1034;1036s\x1b[?1034l\x1b[?1036h";
constexpr const char* kMetaKeysRestored = "\x1b[?1034;1036r";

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

}  // namespace

TerminalDevice::TerminalDevice(Host& host, int inFd, int outFd)
    : host_(host), outFd_(outFd), modes_(checkedTerminal(inFd, outFd), host.runEvents()) {
  tzset();
  curses_ = std::make_unique<CursesSession>(inFd, outFd, terminalType(), charset_.glyphs());
  presenter_ = std::make_unique<Presenter>(*curses_);
  modes_.enterProgramModes();
  curses_->rememberProgramModes();
  updateEmergencyReset();
  writeOut(metaKeysSequence(true));
  // The window's own size, not what LINES and COLUMNS may say.
  handleResize();
}

std::string TerminalDevice::terminalType() {
  const char* term = std::getenv("TERM");
  const std::string type = term != nullptr ? term : "";
  if (type.empty()) return type;  // curses says why it cannot start
  const TerminfoEntry entry = lookUpTerminfo(type, outFd_);
  controlSequences_ = entry.controlSequences;
  if (!entry.known || !controlSequences_ || entry.colours >= 256) return type;
  // The entry for the same terminal with 256 colours: by its usual name, or
  // xterm's for a kind of xterm.
  std::vector<std::string> candidates = {type + "-256color"};
  if (type.starts_with("xterm")) candidates.push_back("xterm-256color");
  for (const std::string& candidate : candidates) {
    if (lookUpTerminfo(candidate, outFd_).colours == 256) return askColours() == 256 ? candidate : type;
  }
  return type;
}

// Before curses has written anything. The answer comes in as input, among
// keys typed ahead, and the decoder keeps it aside; an answer that comes
// after the timeout is dropped as the sequences it is.
std::optional<int> TerminalDevice::askColours() {
  modes_.enterAnswerModes();
  decoder_.keepReports(true);
  writeOut(std::string(kColoursQuery));
  ColoursAnswer answer;
  const int64_t deadline = monotonicMicros() + kAnswerTimeoutMicros;
  for (int64_t now = monotonicMicros(); !answer.ended && !hungUp_ && now < deadline; now = monotonicMicros()) {
    pollfd fds[2] = {{modes_.inputFd(), POLLIN, 0}, {modes_.wakeFd(), POLLIN, 0}};
    if (poll(fds, 2, pollMillis(now, deadline)) < 0 && errno != EINTR) break;
    if (fds[1].revents != 0) break;  // a signal: the run acts on it at its first wait
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !readInput(keptKeys_)) hungUp_ = true;
    if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) hungUp_ = true;
    answer.take(decoder_.takeReports());
  }
  decoder_.keepReports(false);
  modes_.leaveProgramModes();
  return answer.colours;
}

std::string TerminalDevice::metaKeysSequence(bool on) {
  if (!controlSequences_ || metaKeys_ == on) return {};
  metaKeys_ = on;
  return on ? kMetaKeysOn : kMetaKeysRestored;
}

// The reset comes after leaving the alternate screen: where the terminal
// keeps one saved cursor for both screens, what leaving restores would
// otherwise undo it (the cursor hidden again).
void TerminalDevice::updateEmergencyReset() {
  std::string reset = controlSequences_ ? kMetaKeysRestored : "";
  reset += curses_->usesAlternateScreen() ? curses_->leaveAlternateSequence() + curses_->resetSequence()
                                          : curses_->resetSequence() + "\r\n";
  modes_.setEmergencyReset(outFd_, reset);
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
    out += metaKeysSequence(false);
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

int TerminalDevice::rowsShown() const { return presenter_->frameRows(); }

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
  updateEmergencyReset();
}

// The stop runs the same path as a child: the terminal goes back to the
// shell's modes and screen, and everything is drawn anew on return.
void TerminalDevice::suspend() {
  {
    const TerminalModes::Leaving leaving(modes_);
    leaveTerminal(LeaveFor::Shell);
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
void TerminalDevice::leaveTerminal(LeaveFor to) {
  curses_->leave();
  std::string out;
  if (to == LeaveFor::Child) {
    modes_.enterChildModes();
    out += curses_->frameSequence(presenter_->frame());
  } else {
    modes_.leaveProgramModes();
    out += metaKeysSequence(false);
  }
  out += curses_->resetSequence();
  if (to == LeaveFor::Child) {
    out += childScrollRegion();
    out += curses_->cursorTo(std::min(presenter_->cursorRow(), curses_->frameRows()),
                             std::min(presenter_->cursorColumn(), curses_->frameColumns()));
    out += curses_->renditionSequence(kChildText);
    childBlinkShown_ = true;  // the frame was written with its blinking text shown
  }
  writeOut(out);
}

// The child's text goes on below the screen's cursor and stays inside the
// text window: what the screen shows above it never moves, and nothing
// reaches the terminal's scroll-back. A region needs two rows.
std::string TerminalDevice::childScrollRegion() const {
  const int bottom = std::min(childTextBottom_, curses_->frameRows());
  return childTextTop_ < bottom ? curses_->scrollRegionSequence(childTextTop_, bottom) : std::string();
}

std::string TerminalDevice::wholeScrollRegion() const { return curses_->scrollRegionSequence(1, curses_->lines()); }

void TerminalDevice::reenterTerminal() {
  modes_.enterProgramModes();
  writeOut(metaKeysSequence(true));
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
  if (!bytes.empty()) decoder_.push(charset_.typedAsUtf8(bytes), monotonicMicros(), keys);
  return open;
}

InputState TerminalDevice::waitForInput(int64_t deadlineMicros, std::vector<Key>& keys) {
  if (!keptKeys_.empty()) {
    keys.insert(keys.end(), keptKeys_.begin(), keptKeys_.end());
    keptKeys_.clear();
    return InputState::Open;
  }
  const size_t before = keys.size();
  auto closed = [this] { return hungUp_ || host_.runEvents().endingSignal() != 0; };
  for (;;) {
    if (closed()) return InputState::Closed;
    handleSignals();
    int64_t now = monotonicMicros();
    int64_t wake = deadlineMicros;
    if (const auto escape = decoder_.deadline()) wake = std::min(wake, *escape);
    wake = std::min(wake, presenter_->blinkWake(now));
    pollfd fds[2] = {{modes_.inputFd(), POLLIN, 0}, {modes_.wakeFd(), POLLIN, 0}};
    const int timeout = pollMillis(now, wake);
    if (poll(fds, 2, timeout) < 0 && errno != EINTR) {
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

void TerminalDevice::handToChild(TextScreen& screen, Handover) {
  handedOver_ = Handover::Quiet;
  childText_ = ControlsShown(ControlsShown::Keep::LineControls);
  childShown_.clear();
  childTextTop_ = screen.cursorRow();
  childTextBottom_ = screen.windowBottom();
  // The child's messages go below what the screen shows, so it is all shown
  // first, blinking text included. A window too small keeps its notice.
  present(screen);
  presenter_->showBlinkingText();
  if (presenter_->fits()) {
    leaveTerminal(LeaveFor::Child);
  } else {
    modes_.enterChildModes();
  }
}

// The notice is drawn on the program's own screen, which curses enters
// again for it (with the program's modes: the child's are set after it); the
// frame goes back to the normal screen with what the child wrote below it.
void TerminalDevice::showForChild() {
  writeOut(metaKeysSequence(true));  // after a stop
  if (presenter_->fits()) {
    leaveTerminal(LeaveFor::Child);
    writeOut(childShown_);
  } else {
    if (curses_->left()) writeOut(wholeScrollRegion());  // on the normal screen, before curses enters its own
    presenter_->redraw();
    modes_.enterChildModes();
  }
}

void TerminalDevice::watchWindow() {
  if (handedOver_ != Handover::Quiet) return;
  if (modes_.takeResize()) {
    handleResize();
    showForChild();
  }
  blinkForChild();
}

bool TerminalDevice::blinksForChild() const {
  return handedOver_ == Handover::Quiet && curses_->left() && presenter_->fits();
}

// A phase that began since the last look is due at once.
int64_t TerminalDevice::watchWakeMicros(int64_t nowMicros) {
  if (!blinksForChild() || presenter_->blinkWake(nowMicros) == kNoDeadline) return kNoDeadline;
  return Presenter::blinkShown(nowMicros) != childBlinkShown_ ? nowMicros : Presenter::nextBlinkPhase(nowMicros);
}

// Between two of the child's writes, which the supervisor makes: curses,
// which has left, would take its own screen back to draw them.
void TerminalDevice::blinkForChild() {
  const int64_t now = monotonicMicros();
  if (!blinksForChild() || presenter_->blinkWake(now) == kNoDeadline) return;
  const bool shown = Presenter::blinkShown(now);
  if (shown == childBlinkShown_) return;
  const std::string cells = curses_->blinkingCellsSequence(presenter_->frame(), shown);
  if (cells.empty()) return;
  childBlinkShown_ = shown;
  writeOut(cells + curses_->renditionSequence(kChildText));
}

bool TerminalDevice::handToAskingChild(int processGroup) {
  // The question is asked on the normal screen, below the frame.
  if (!curses_->left()) leaveTerminal(LeaveFor::Child);
  // Whatever was typed before the question is the program's, not the answer.
  // The quiet child's modes edit lines, as the start's do, and a line not yet
  // ended cannot be read in them: it is read out in the program's.
  modes_.enterProgramModes();
  if (!readInput(keptKeys_)) hungUp_ = true;
  writeOut(metaKeysSequence(false));  // its answer is typed as in the shell
  modes_.enterAskingModes();
  if (!modes_.giveForeground(processGroup)) {
    modes_.enterChildModes();
    return false;
  }
  handedOver_ = Handover::Asking;
  askingGroup_ = processGroup;
  return true;
}

void TerminalDevice::takeBack() {
  const bool asked = handedOver_ == Handover::Asking;
  // Whoever holds the terminal now (a process of the child's that took it
  // without asking, and is gone or being ended), it is the program's again.
  modes_.takeForeground();
  handedOver_ = Handover::Quiet;
  reenterTerminal();
  // A resize meanwhile was signalled to the child's group alone.
  if (asked) handleResize();
  if (curses_->left()) writeOut(wholeScrollRegion());
}

void TerminalDevice::showChildOutput(std::string_view bytes) {
  std::string text;
  childText_.push(bytes, text);
  childShown_ += text;
  if (childShown_.size() > 2 * kChildShownKept) {
    // From a line's start where there is one, else from a character's (the
    // text is shown text, with a '?' for what was not UTF-8).
    size_t from = childShown_.size() - kChildShownKept;
    if (const size_t line = childShown_.find('\n', from); line != std::string::npos) from = line + 1;
    childShown_.erase(0, itemStartFrom(childShown_, from));
  }
  // Under the notice it waits for the frame.
  if (curses_->left()) writeOut(text);
}

void TerminalDevice::leaveForStop() {
  if (handedOver_ == Handover::Asking) modes_.takeForeground();
  curses_->leave();  // the notice's screen, where it stands
  modes_.leaveProgramModes();
  writeOut(curses_->resetSequence() + metaKeysSequence(false));
}

// Whoever had the terminal meanwhile may have written on it: a quiet child
// gets the frame again, with its text so far below.
void TerminalDevice::returnToChild() {
  if (handedOver_ == Handover::Asking) {
    modes_.enterAskingModes();
    writeOut(childScrollRegion());
    modes_.giveForeground(askingGroup_);
  } else {
    showForChild();
  }
}

void TerminalDevice::ringBell() { presenter_->ringBell(); }

int TerminalDevice::closedExitStatus() const {
  const int signal = host_.runEvents().endingSignal();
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
