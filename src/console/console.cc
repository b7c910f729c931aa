// The console operations. Every value is checked against its range here, and
// a bad one ends the run with "Illegal function call", as on the PC.
#include "console/console.hh"

#include <algorithm>
#include <cmath>

#include "console/cp437.hh"
#include "console/line_input.hh"
#include "console/ticks.hh"
#include "plain_text/ascii_case.hh"

namespace okq {
namespace {

constexpr size_t kLineLimit = 255;

}  // namespace

Console::Console(Host& host, Device& device)
    : host_(host), device_(device), shell_(host.shell()), file_(host.files().newOutputFile()) {}

void Console::illegalFunctionCall() { fatalError("Illegal function call"); }

// --- text screen -----------------------------------------------------------

void Console::setTextWindow(int top, int bottom) {
  if (top < 1 || bottom > kRows || top > bottom) illegalFunctionCall();
  screen_.setWindow(top, bottom);
}

void Console::clearWindow() { screen_.clearWindow(); }

void Console::setColor(std::optional<int> foreground, std::optional<int> background) {
  if (foreground && (*foreground < 0 || *foreground > 31)) illegalFunctionCall();
  if (background && (*background < 0 || *background > 15)) illegalFunctionCall();
  if (foreground) screen_.setForeground(*foreground);
  if (background) screen_.setBackground(*background);
}

void Console::locate(std::optional<int> row, std::optional<int> column) {
  const int r = row.value_or(screen_.cursorRow());
  const int c = column.value_or(screen_.cursorColumn());
  const bool rowOk = (r >= screen_.windowTop() && r <= screen_.windowBottom()) || r == kRows;
  if (!rowOk || c < 1 || c > kColumns) illegalFunctionCall();
  screen_.locate(r, c);
}

void Console::printText(std::string_view text, bool lineEnd) {
  const PrintEffects effects = screen_.print(text, lineEnd);
  for (int i = 0; i < effects.bells; ++i) device_.ringBell();
}

// --- keyboard --------------------------------------------------------------

// F1 waits in the queue like any key, so that a press takes effect at its
// place among the keys that came in the same read of the terminal: whatever
// was typed before it is delivered first.
void Console::intake(const Key& key) {
  ++presses_;
  keys_.push_back(key);
}

std::optional<Key> Console::takeKey() {
  if (keys_.empty()) return std::nullopt;
  const Key key = keys_.front();
  keys_.pop_front();
  if (!(trapArmed_ && isF1(key))) return key;
  // The reader gets no key for it, so its next turn polls the trap before
  // any key typed after the F1.
  trapPending_ = true;
  return std::nullopt;
}

void Console::presentAndWait(int64_t deadlineMicros) {
  device_.present(screen_);
  arrivals_.clear();
  const InputState state = device_.waitForInput(deadlineMicros, arrivals_);
  for (const Key& key : arrivals_) intake(key);
  if (state == InputState::Closed) {
    // Nobody is left to read the screen or answer it: end without a report,
    // and without putting a half-written file in place.
    file_->abandon();
    directoryHold_.reset();
    throw RunEnd{device_.closedExitStatus()};
  }
}

void Console::waitUntil(int64_t deadlineMicros) {
  while (host_.monotonicMicros() < deadlineMicros) presentAndWait(deadlineMicros);
}

Key Console::waitForKey() {
  for (;;) {
    if (keys_.empty()) presentAndWait(kNoDeadline);
    if (const auto key = takeKey()) return *key;
  }
}

std::string Console::readKey() {
  if (keys_.empty()) presentAndWait(device_.idleWakeMicros(host_.monotonicMicros()));
  const auto key = takeKey();
  return key ? key->text() : std::string();
}

void Console::trapKey(uint8_t scanCode, std::function<void()> handler) {
  // The PC lets any key be trapped; this program traps F1 only, and the
  // trap covers F1 in every shift state.
  if (scanCode != scan::kF1 || !handler) illegalFunctionCall();
  trapHandler_ = std::move(handler);
  trapArmed_ = true;
}

void Console::pollKeyTrap() {
  while (trapArmed_ && trapPending_) {
    trapPending_ = false;
    trapHandler_();
  }
}

void Console::eraseLastEcho() {
  int row = screen_.cursorRow();
  int column = screen_.cursorColumn();
  if (screen_.wrapPending()) {
    // The last glyph is under the cursor in column 80.
  } else if (column > 1) {
    --column;
  } else if (row > screen_.windowTop()) {
    --row;
    column = kColumns;
  } else {
    return;
  }
  screen_.locate(row, column);
  screen_.putGlyph(' ');
  screen_.locate(row, column);
}

std::string Console::readOneLine() {
  std::string line;
  for (;;) {
    const Key key = waitForKey();
    if (key.isExtended()) continue;
    switch (key.code) {
      case 13:
        screen_.lineEnd();
        return line;
      case 3:
        screen_.setCursorVisible(false);
        fatalError("*Break*", kExitBreak);
      case 8:
        if (!line.empty()) {
          line.pop_back();
          eraseLastEcho();
        }
        continue;
      default:
        break;
    }
    // Tab is kept (the item rules skip it as a blank) and shows as a blank
    // cell, so that every character typed owns exactly one cell.
    if (key.code < 32 && key.code != 9) continue;
    if (line.size() >= kLineLimit) {
      device_.ringBell();
      continue;
    }
    line += static_cast<char>(key.code);
    screen_.putGlyph(key.code == 9 ? ' ' : key.code);
  }
}

std::string Console::readLine() {
  screen_.setCursorVisible(true);
  for (;;) {
    const std::string line = readOneLine();
    if (auto item = parseLineItem(line)) {
      screen_.setCursorVisible(false);
      return *item;
    }
    screen_.print("Redo from start", true);
  }
}

// --- tones and clock -------------------------------------------------------

void Console::playTone(int frequency, double ticks) {
  if ((frequency != 0 && (frequency < 37 || frequency > 32767)) || !(ticks >= 0 && ticks <= 65535)) {
    illegalFunctionCall();
  }
  waitUntil(tones_.busyUntil());
  const auto length = static_cast<int64_t>(std::llround(ticks * 10.0 * kMicrosPerSecond / 182.0));
  tones_.start(Tone{host_.monotonicMicros(), length, frequency});
}

int64_t Console::clockTicks() {
  // A read of the clock in a loop is a wait in disguise. Once the same reading
  // has come twice, the reader is waiting for the next tick, so the device
  // sleeps until that tick starts (input still wakes it): one wake-up a tick,
  // and each tick is read at once. Any other read only brings the screen up
  // to date.
  int64_t wake = host_.monotonicMicros();
  const int64_t micros = host_.microsSinceMidnight();
  const int64_t ticks = ticksInMicros(micros);
  if (ticks == lastTicks_ && sameReadings_ >= 2) wake += microsAtTickStart(ticks + 1) - micros;
  presentAndWait(wake);
  const int64_t reading = ticksInMicros(host_.microsSinceMidnight());
  sameReadings_ = reading == lastTicks_ ? sameReadings_ + 1 : 1;
  lastTicks_ = reading;
  return reading;
}

double Console::clockSeconds() { return static_cast<double>(clockTicks()) * 10.0 / 182.0; }

void Console::waitSecondsOrKey(double seconds) {
  if (!(seconds >= 0 && seconds <= 86400)) illegalFunctionCall();
  const int64_t ticks = ticksForMillis(std::llround(seconds * 1000.0));
  presentAndWait(host_.monotonicMicros());  // what arrived before the wait does not end it
  const uint64_t pressesBefore = presses_;
  const int64_t deadline = host_.monotonicMicros() + microsForTicks(ticks);
  while (presses_ == pressesBefore && host_.monotonicMicros() < deadline) presentAndWait(deadline);
}

// --- command shell ---------------------------------------------------------

ChildEnd Console::runShellCommand(std::string_view line) {
  return runChildOfShell(shell_.commandArgv(cp437ToUtf8(line)));
}

ChildEnd Console::runShellProgram(const std::vector<std::string>& arguments) {
  if (!shell_.takesArguments) {
    const auto line = shell_.commandLine(arguments);
    // Callers check the names first: a name is never run as another command.
    if (!line) fatalError("Bad file name");
    return runShellCommand(*line);
  }
  std::vector<std::string> hostArguments;
  for (const std::string& argument : arguments) hostArguments.push_back(cp437ToUtf8(argument));
  return runChildOfShell(hostArguments);
}

ChildEnd Console::runChildOfShell(const std::vector<std::string>& argv) {
  const ChildResult result = host_.runChild(argv, screen_, device_);
  screen_.markAllDirty();
  if (result.outcome == ChildResult::Outcome::NoMemory) fatalError("Out of memory");
  if (result.outcome == ChildResult::Outcome::CannotStart) illegalFunctionCall();
  return describeEnd(result, host_.endReading(shell_));
}

// --- text file -------------------------------------------------------------

void Console::openTextFileForOutput(std::string_view name) {
  // The DOS file system keeps file names in upper case; so does this console,
  // so that a name given in any case denotes one file on a host that tells
  // case apart. Directories on the way keep the host's own spelling.
  const size_t slash = name.find_last_of("/\\");
  const size_t base = slash == std::string_view::npos ? 0 : slash + 1;
  const std::string dosName = std::string(name.substr(0, base)) + asciiUpperCased(name.substr(base));
  if (auto failure = file_->open(cp437ToUtf8(dosName))) fileFailed(*failure);
}

bool Console::fileExists(std::string_view name) const { return host_.files().exists(cp437ToUtf8(name)); }

void Console::writeLine(std::string_view text) {
  if (auto failure = file_->writeLine(text)) fileFailed(*failure);
}

void Console::closeFile() {
  if (auto failure = file_->close()) fileFailed(*failure);
}

void Console::holdCurrentDirectory() {
  // What is shown while another run keeps this one waiting is the screen as
  // it stands, with a line that says so.
  device_.present(screen_);
  HoldResult result = host_.files().tryHoldCurrentDirectory();
  if (result.busy) result = waitForDirectory();
  if (result.interrupted) presentAndWait(host_.monotonicMicros());
  if (result.failure) fatalError(std::string(fileFailureWords(*result.failure)));
  directoryHold_ = std::move(result.hold);
}

namespace {

// How often a waiting run asks for the directory again: a lock gives no sign
// when it is let go.
constexpr int64_t kHoldRetryMicros = 100'000;

constexpr std::string_view kWaitingLine =
    "Waiting for another run of OKQUILL in this directory  (Ctrl+C ends this one)";

}  // namespace

// On the last row the display shows, in the work window's colours, for as
// long as another run (or anyone who may read the directory) holds it. Keys
// typed meanwhile are dropped but Ctrl+C, which ends the run as at the
// prompt, before anything is written.
HoldResult Console::waitForDirectory() {
  const int row = std::min(device_.rowsShown(), kRows - 1);
  const TextScreen::Row under = screen_.row(row);
  const int foreground = screen_.foreground();
  const int background = screen_.background();
  const int cursorRow = screen_.cursorRow();
  const int cursorColumn = screen_.cursorColumn();
  const bool cursorVisible = screen_.cursorVisible();
  const int top = screen_.windowTop();
  const int bottom = screen_.windowBottom();
  screen_.setWindow(1, kRows);
  screen_.setForeground(0);
  screen_.setBackground(7);
  screen_.locate(row, 1);
  screen_.print(std::string(kColumns, ' '), false);
  screen_.locate(row, kColumns / 2 - static_cast<int>(kWaitingLine.size()) / 2);
  screen_.print(kWaitingLine, false);
  screen_.setCursorVisible(false);
  auto putBack = [&] {
    screen_.putRow(row, under);
    screen_.setWindow(top, bottom);
    screen_.locate(cursorRow, cursorColumn);
    screen_.setForeground(foreground);
    screen_.setBackground(background);
    screen_.setCursorVisible(cursorVisible);
  };
  for (;;) {
    keys_.clear();
    presentAndWait(host_.monotonicMicros() + kHoldRetryMicros);
    for (const Key& key : keys_) {
      if (!key.isExtended() && key.code == 3) {
        putBack();
        screen_.setCursorVisible(false);
        fatalError("*Break*", kExitBreak);
      }
    }
    HoldResult result = host_.files().tryHoldCurrentDirectory();
    if (!result.busy) {
      putBack();
      keys_.clear();
      return result;
    }
  }
}

void Console::fileFailed(FileFailure failure) {
  // A wait for the disk cut short by SIGTERM, SIGHUP or SIGINT is no fault
  // of the file: the signal ends the run, as it would in a key wait.
  if (file_->interrupted()) presentAndWait(host_.monotonicMicros());
  fatalError(std::string(fileFailureWords(failure)));
}

// --- the end ---------------------------------------------------------------

void Console::endRun(int status) {
  file_->close();
  directoryHold_.reset();
  screen_.setCursorVisible(true);
  throw RunEnd{status};
}

void Console::fatalError(const std::string& message, int status) {
  // A run that fails leaves an earlier file of the name as it was, and
  // keeps no other run waiting while its report waits for a key.
  file_->abandon();
  directoryHold_.reset();
  screen_.print("", true);
  screen_.print(message, true);
  screen_.print("Hit any key to return to system", false);
  screen_.setCursorVisible(true);
  keys_.clear();
  const uint64_t pressesBefore = presses_;
  try {
    while (presses_ == pressesBefore) presentAndWait(kNoDeadline);
  } catch (const RunEnd&) {
    // A signal or a hang-up during the key wait: its status is the one that counts.
    keys_.clear();
    throw;
  }
  keys_.clear();
  endRun(status);
}

}  // namespace okq
