// The session owns the pty pair, the child and the emulator. Output is read only in pump() and the waits,
// and fed straight into libvterm; replies libvterm makes to the program's queries (cursor position,
// device attributes) go back to the master as a terminal would send them.
#include "e2e/pty_session.hh"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace okq::e2e {

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void throwErrno(const std::string& what, int err = errno) {
  throw std::runtime_error(what + ": " + std::strerror(err));
}

// Whole milliseconds left, rounded up so a wait never ends early and never polls with 0 while time
// remains.
int msLeft(Clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

int pollRetrying(pollfd* fds, nfds_t count, Clock::time_point deadline) {
  for (;;) {
    int ready = ::poll(fds, count, msLeft(deadline));
    if (ready >= 0 || errno != EINTR) return ready;
  }
}

std::vector<std::string> buildEnvironment(const std::vector<std::string>& overrides) {
  std::vector<std::string> env;
  for (const char* name : {"PATH", "HOME", "TMPDIR", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  }
  env.push_back("TERM=xterm-256color");
  env.push_back("LANG=C.UTF-8");
  for (const std::string& entry : overrides) {
    std::string name = entry.substr(0, entry.find('='));
    std::erase_if(env, [&](const std::string& e) { return e.compare(0, name.size() + 1, name + "=") == 0; });
    if (entry.find('=') != std::string::npos) env.push_back(entry);
  }
  return env;
}

std::vector<char*> pointersTo(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// What the child reports through the exec pipe when it cannot get as far as exec.
struct ChildFailure {
  int step;  // 0 controlling terminal, 1 working directory, 2 exec
  int err;
};

[[noreturn]] void failInChild(int reportFd, int step) {
  ChildFailure failure{step, errno};
  [[maybe_unused]] ssize_t written = ::write(reportFd, &failure, sizeof failure);
  ::_exit(127);
}

// Runs between fork and exec: only async-signal-safe calls.
[[noreturn]] void runChild(int master, int slave, int reportFd, const char* cwd, char* const* argv,
                           char* const* envp) {
  ::close(master);
  if (::login_tty(slave) != 0) failInChild(reportFd, 0);
  // A test runner may have blocked or ignored signals; the program must start as from a shell.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);
  ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);  // descriptors of the test process stay behind
  if (cwd != nullptr && ::chdir(cwd) != 0) failInChild(reportFd, 1);
  ::execvpe(argv[0], argv, envp);
  failInChild(reportFd, 2);
}

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// libvterm marks the right half of a double-width glyph with this code.
constexpr uint32_t kWideContinuation = static_cast<uint32_t>(-1);

}  // namespace

std::string utf8(std::u32string_view text) {
  std::string out;
  for (char32_t c : text) appendUtf8(out, c);
  return out;
}

struct VtermCallbacks {
  static void output(const char* bytes, size_t len, void* user) {
    auto* self = static_cast<PtySession*>(user);
    if (self->master_ < 0 || !self->emulatorReplies_) return;
    // Called from inside vterm_input_write, so the write must not read output back into vterm.
    try {
      self->writeAll({bytes, len}, 1s, false);
    } catch (const std::exception&) {
      // A reply the program no longer reads is lost, as with a real terminal.
    }
  }
  static int setTermProp(VTermProp prop, VTermValue* value, void* user) {
    if (prop == VTERM_PROP_CURSORVISIBLE) static_cast<PtySession*>(user)->cursorVisible_ = value->boolean;
    return 1;
  }
  // libvterm pushes a line when it scrolls off the top of the whole screen, not off a region below it.
  static int pushLine(int, const VTermScreenCell*, void* user) {
    ++static_cast<PtySession*>(user)->scrollbackLines_;
    return 1;
  }
};

namespace {
const VTermScreenCallbacks kScreenCallbacks = [] {
  VTermScreenCallbacks callbacks{};
  callbacks.settermprop = &VtermCallbacks::setTermProp;
  callbacks.sb_pushline = &VtermCallbacks::pushLine;
  return callbacks;
}();
}  // namespace

void PtySession::VTermDeleter::operator()(VTerm* vt) const { vterm_free(vt); }

PtySession::PtySession() = default;

PtySession::~PtySession() {
  if (pid_ > 0 && !exit_) {
    // The child leads its own session and process group; take its helpers with it.
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    reap(0);
  }
  closeFd(master_);
  closeFd(slave_);
  closeFd(pidFd_);
}

void PtySession::closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

void PtySession::start(const PtyOptions& options) {
  if (pid_ > 0) throw std::logic_error("PtySession::start called twice");
  if (options.argv.empty()) throw std::invalid_argument("PtySession::start without a program");
  winsize size{};
  size.ws_row = static_cast<unsigned short>(options.rows);
  size.ws_col = static_cast<unsigned short>(options.cols);
  // openpty and a fork of our own rather than forkpty: the slave must be open in the parent before the
  // child runs, or the modes it starts with could not be read without a race.
  if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) throwErrno("openpty");
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);
  ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  if (::tcgetattr(slave_, &termiosAtStart_) != 0) throwErrno("tcgetattr");

  answers_ = options.answers;
  emulatorReplies_ = options.emulatorReplies;
  vt_.reset(vterm_new(options.rows, options.cols));
  // libvterm has no Latin-1 for the bytes above 127 (it reads them as ASCII without the eighth bit): they
  // are handed to it in UTF-8.
  latin1_ = !options.utf8;
  vterm_set_utf8(vt_.get(), 1);
  vterm_output_set_callback(vt_.get(), &VtermCallbacks::output, this);
  screen_ = vterm_obtain_screen(vt_.get());
  vterm_screen_set_callbacks(screen_, &kScreenCallbacks, this);
  vterm_screen_enable_altscreen(screen_, 1);  // as xterm: a program's alternate screen goes on exit
  vterm_screen_reset(screen_, 1);

  std::vector<std::string> argv = options.argv;
  std::vector<std::string> env = buildEnvironment(options.env);
  std::vector<char*> argvPointers = pointersTo(argv);
  std::vector<char*> envPointers = pointersTo(env);
  const char* cwd = options.cwd.empty() ? nullptr : options.cwd.c_str();

  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) throwErrno("pipe2");
  pid_ = ::fork();
  if (pid_ < 0) {
    int err = errno;
    ::close(report[0]);
    ::close(report[1]);
    throwErrno("fork", err);
  }
  if (pid_ == 0) runChild(master_, slave_, report[1], cwd, argvPointers.data(), envPointers.data());
  ::close(report[1]);
  // -1 on an old kernel: waitExit then polls in short slices. (glibc 2.36's wrapper lacks C linkage.)
  pidFd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));

  ChildFailure failure{};
  ssize_t got;
  do {
    got = ::read(report[0], &failure, sizeof failure);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  if (got == static_cast<ssize_t>(sizeof failure)) {
    reap(0);
    failure.step = std::clamp(failure.step, 0, 2);
    static const char* const kSteps[] = {"login_tty", "chdir", "exec"};
    std::string what = std::string(kSteps[failure.step]) + " " + (failure.step == 1 ? options.cwd : argv[0]);
    throwErrno(what, failure.err);
  }
}

size_t PtySession::readAvailable() {
  size_t total = 0;
  char buffer[8192];
  while (master_ >= 0) {
    ssize_t got = ::read(master_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // EAGAIN: all read; EIO: nobody holds the slave any more
    if (readObserver_) readObserver_({buffer, static_cast<size_t>(got)});
    outputBytes_ += static_cast<uint64_t>(got);
    sinceMark_.append(buffer, static_cast<size_t>(got));
    answerQueries({buffer, static_cast<size_t>(got)});
    trackMetaModes({buffer, static_cast<size_t>(got)});
    if (latin1_) {
      std::string shown;
      for (ssize_t i = 0; i < got; ++i) appendUtf8(shown, static_cast<unsigned char>(buffer[i]));
      vterm_input_write(vt_.get(), shown.data(), shown.size());
    } else {
      vterm_input_write(vt_.get(), buffer, static_cast<size_t>(got));
    }
    if (screenObserver_) screenObserver_(*this);
    total += static_cast<size_t>(got);
  }
  return total;
}

void PtySession::answerQueries(std::string_view output) {
  if (answers_.empty()) return;
  unanswered_.append(output);
  for (const auto& [query, answer] : answers_) {
    for (size_t at = unanswered_.find(query); at != std::string::npos; at = unanswered_.find(query)) {
      writeAll(answer, 1s, false);
      unanswered_.erase(0, at + query.size());
    }
  }
  constexpr size_t kKept = 256;  // longer than any query
  if (unanswered_.size() > kKept) unanswered_.erase(0, unanswered_.size() - kKept);
}

// Only the forms a program sends: CSI ? Pm h, l, s (XTSAVE) and r (XTRESTORE).
void PtySession::trackMetaModes(std::string_view output) {
  for (char c : output) {
    if (privateMode_.empty() || c == '\x1b') {
      privateMode_.assign(c == '\x1b' ? 1 : 0, c);
      continue;
    }
    privateMode_ += c;
    const size_t size = privateMode_.size();
    if ((size == 2 && c == '[') || (size == 3 && c == '?')) continue;
    if (size > 3 && ((c >= '0' && c <= '9') || c == ';') && size < 64) continue;
    const std::string sequence = std::exchange(privateMode_, std::string());
    if (size <= 3 || (c != 'h' && c != 'l' && c != 's' && c != 'r')) continue;
    for (size_t at = 3; at < size - 1;) {
      const size_t end = std::min(sequence.find(';', at), size - 1);
      const int mode = std::atoi(sequence.substr(at, end - at).c_str());
      at = end + 1;
      bool MetaModes::*field = mode == 1034 ? &MetaModes::eightBitInput
                               : mode == 1036 ? &MetaModes::metaSendsEscape
                                              : nullptr;
      if (field == nullptr) continue;
      if (c == 'h' || c == 'l') metaModes_.*field = c == 'h';
      if (c == 's') savedMetaModes_.*field = metaModes_.*field;
      if (c == 'r') metaModes_.*field = savedMetaModes_.*field;
    }
  }
}

size_t PtySession::pump(Duration timeout) {
  if (master_ < 0 || masterHungUp_) return 0;
  pollfd fd{master_, POLLIN, 0};
  if (pollRetrying(&fd, 1, Clock::now() + timeout) <= 0) return 0;
  size_t got = readAvailable();
  if (got == 0 && (fd.revents & (POLLHUP | POLLERR))) masterHungUp_ = true;
  return got;
}

void PtySession::writeAll(std::string_view bytes, Duration timeout, bool readMeanwhile) {
  auto deadline = Clock::now() + timeout;
  size_t done = 0;
  while (done < bytes.size()) {
    if (master_ < 0) throw std::runtime_error("PtySession: terminal is closed");
    ssize_t wrote = ::write(master_, bytes.data() + done, bytes.size() - done);
    if (wrote > 0) {
      done += static_cast<size_t>(wrote);
      continue;
    }
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0 && errno != EAGAIN) throwErrno("write to pty");
    if (msLeft(deadline) == 0) throw std::runtime_error("PtySession: program does not read its input");
    // The program may be blocked writing output while we wait to write its input: keep reading.
    pollfd fd{master_, static_cast<short>(POLLOUT | (readMeanwhile ? POLLIN : 0)), 0};
    pollRetrying(&fd, 1, deadline);
    if (readMeanwhile && (fd.revents & POLLIN)) readAvailable();
  }
}

void PtySession::type(std::string_view bytes, Duration timeout) { writeAll(bytes, timeout, true); }

bool PtySession::waitFor(const std::function<bool(const PtySession&)>& predicate, Duration timeout) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    if (predicate(*this)) return true;
    if (master_ < 0 || masterHungUp_) return false;  // nothing can change the screen any more
    if (msLeft(deadline) == 0) {
      pump(0ms);
      return predicate(*this);
    }
    pump(std::chrono::ceil<Duration>(deadline - Clock::now()));
  }
}

bool PtySession::waitForText(std::string_view utf8Text, Duration timeout) {
  return waitFor([&](const PtySession& s) { return s.screenContains(utf8Text); }, timeout);
}

bool PtySession::reap(int waitFlags) {
  if (pid_ <= 0 || exit_) return exit_.has_value();
  int status = 0;
  pid_t got;
  do {
    got = ::waitpid(pid_, &status, waitFlags);
  } while (got < 0 && errno == EINTR);
  if (got != pid_) return false;
  ExitStatus ended;
  ended.ended = true;
  if (WIFEXITED(status)) ended.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) ended.signal = WTERMSIG(status);
  exit_ = ended;
  closeFd(pidFd_);
  return true;
}

ExitStatus PtySession::waitExit(Duration timeout) {
  if (pid_ <= 0) return {};
  auto deadline = Clock::now() + timeout;
  while (!reap(WNOHANG)) {
    if (msLeft(deadline) == 0) return {};
    pollfd fds[2];
    nfds_t count = 0;
    if (pidFd_ >= 0) fds[count++] = {pidFd_, POLLIN, 0};
    if (master_ >= 0 && !masterHungUp_) fds[count++] = {master_, POLLIN, 0};
    auto sliceEnd = pidFd_ >= 0 ? deadline : std::min(deadline, Clock::now() + 10ms);
    pollRetrying(fds, count, sliceEnd);
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].fd == master_ && (fds[i].revents & POLLIN)) readAvailable();
    }
  }
  // A read with nothing queued makes the kernel hand over what the child wrote before it ended.
  readAvailable();
  return *exit_;
}

void PtySession::resize(int rows, int cols) {
  if (master_ < 0) throw std::runtime_error("PtySession: terminal is closed");
  pump(0ms);  // output drawn for the old size lands on the old grid
  vterm_set_size(vt_.get(), rows, cols);
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(cols);
  if (::ioctl(master_, TIOCSWINSZ, &size) != 0) throwErrno("TIOCSWINSZ");
}

void PtySession::sendSignal(int sig) {
  if (pid_ > 0 && !exit_) ::kill(pid_, sig);
}

void PtySession::hangUp() { closeFd(master_); }

void PtySession::writeOutput(std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(slave_, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) throwErrno("write to the terminal");
    done += static_cast<size_t>(wrote);
  }
}

Cell PtySession::cell(int row, int col) const {
  if (row < 1 || row > rows() || col < 1 || col > cols()) {
    throw std::out_of_range("PtySession::cell(" + std::to_string(row) + ", " + std::to_string(col) + ")");
  }
  VTermScreenCell raw{};
  vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &raw);
  Cell out;
  if (raw.chars[0] == 0) {
    out.text.push_back(U' ');  // erased: a terminal shows a blank
  } else if (raw.chars[0] != kWideContinuation) {
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && raw.chars[i] != 0; ++i) out.text += raw.chars[i];
  }
  auto convert = [this](VTermColor color, bool isDefault) {
    CellColor result;
    result.isDefault = isDefault;
    if (VTERM_COLOR_IS_INDEXED(&color)) result.index = color.indexed.idx;
    vterm_screen_convert_color_to_rgb(screen_, &color);
    result.red = color.rgb.red;
    result.green = color.rgb.green;
    result.blue = color.rgb.blue;
    return result;
  };
  out.fg = convert(raw.fg, VTERM_COLOR_IS_DEFAULT_FG(&raw.fg));
  out.bg = convert(raw.bg, VTERM_COLOR_IS_DEFAULT_BG(&raw.bg));
  out.blink = raw.attrs.blink;
  out.bold = raw.attrs.bold;
  out.reverse = raw.attrs.reverse;
  return out;
}

std::string PtySession::rowText(int row) const {
  std::string text;
  for (int col = 1, last = cols(); col <= last; ++col) {
    for (char32_t c : cell(row, col).text) appendUtf8(text, c);
  }
  return text;
}

std::string PtySession::screenText() const {
  std::string text;
  for (int row = 1, last = rows(); row <= last; ++row) {
    if (row > 1) text += '\n';
    text += rowText(row);
  }
  return text;
}

bool PtySession::screenContains(std::string_view utf8Text) const {
  for (int row = 1, last = rows(); row <= last; ++row) {
    if (rowText(row).find(utf8Text) != std::string::npos) return true;
  }
  return false;
}

int PtySession::rows() const {
  int rows = 0, cols = 0;
  if (vt_) vterm_get_size(vt_.get(), &rows, &cols);
  return rows;
}

int PtySession::cols() const {
  int rows = 0, cols = 0;
  if (vt_) vterm_get_size(vt_.get(), &rows, &cols);
  return cols;
}

CursorPos PtySession::cursor() const {
  if (!vt_) return {};
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_.get()), &pos);
  return {pos.row + 1, pos.col + 1};
}

std::optional<termios> PtySession::termiosNow() const {
  termios now{};
  if (slave_ < 0 || ::tcgetattr(slave_, &now) != 0) return std::nullopt;
  return now;
}

// Asked on the master: on the slave only a process whose controlling terminal it is may ask.
pid_t PtySession::foregroundGroup() const {
  pid_t group = -1;
  if (master_ < 0 || ::ioctl(master_, TIOCGPGRP, &group) != 0) return -1;
  return group;
}

size_t PtySession::inputWaiting() const {
  int waiting = 0;
  if (slave_ < 0 || ::ioctl(slave_, FIONREAD, &waiting) != 0) return 0;
  return static_cast<size_t>(waiting);
}

std::string termiosDifference(const termios& before, const termios& after) {
  std::string diff;
  auto field = [&](const char* name, unsigned long a, unsigned long b) {
    if (a == b) return;
    char line[120];
    std::snprintf(line, sizeof line, "%s: 0x%lx before, 0x%lx after\n", name, a, b);
    diff += line;
  };
  field("c_iflag", before.c_iflag, after.c_iflag);
  field("c_oflag", before.c_oflag, after.c_oflag);
  field("c_cflag", before.c_cflag, after.c_cflag);
  field("c_lflag", before.c_lflag, after.c_lflag);
  static const struct {
    const char* name;
    int index;
  } kChars[] = {{"VMIN", VMIN},     {"VTIME", VTIME},       {"VINTR", VINTR},     {"VQUIT", VQUIT},
                {"VERASE", VERASE}, {"VKILL", VKILL},       {"VEOF", VEOF},       {"VEOL", VEOL},
                {"VEOL2", VEOL2},   {"VSTART", VSTART},     {"VSTOP", VSTOP},     {"VSUSP", VSUSP},
                {"VLNEXT", VLNEXT}, {"VWERASE", VWERASE},   {"VREPRINT", VREPRINT}, {"VDISCARD", VDISCARD}};
  for (const auto& c : kChars) field(c.name, before.c_cc[c.index], after.c_cc[c.index]);
  return diff;
}

}  // namespace okq::e2e
