// A program run in a pseudo-terminal whose output drives libvterm, so a test reads back the screen a real
// terminal would show: cells with glyph, colours and attributes, the cursor, the terminal's modes.
//
// The parent opens both sides of the pty and keeps its own descriptor on the slave for the whole session,
// so the slave's termios can be read before the child starts and after it has gone, and the master never
// reports a hang-up on its own: every wait is a poll() with a deadline, never a sleep.
#pragma once

#include <termios.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace okq::e2e {

using namespace std::chrono_literals;
using Duration = std::chrono::milliseconds;

// Bytes of the keys as an xterm sends them, for type().
inline constexpr const char* kKeyEnter = "\r";
inline constexpr const char* kKeyTab = "\t";
inline constexpr const char* kKeyBackspace = "\x7f";
inline constexpr const char* kKeyEscape = "\x1b";
inline constexpr const char* kKeyF1 = "\x1bOP";

// The text in UTF-8, as a terminal is sent it.
std::string utf8(std::u32string_view text);

struct PtyOptions {
  std::vector<std::string> argv{};  // argv[0] is looked up in PATH when it has no slash
  // Applied over the base environment (PATH, HOME, TMPDIR and the sanitizer options of the caller,
  // TERM=xterm-256color, LANG=C.UTF-8): "NAME=value" sets, a bare "NAME" removes.
  std::vector<std::string> env{};
  std::string cwd{};  // empty: the caller's
  int rows = 25;
  int cols = 80;
  // Whether the emulated terminal decodes UTF-8; false: one byte per glyph, those above 127 in ISO-8859-1, as
  // an xterm started in a Latin-1 locale reads them.
  bool utf8 = true;
  // Answers of the terminal to the program's queries: as soon as the program has written `query`, `answer`
  // is typed, before the emulator takes that output and makes its own replies to it (libvterm answers the
  // device attributes and the cursor position, not XTGETTCAP).
  std::vector<std::pair<std::string, std::string>> answers{};
  bool emulatorReplies = true;  // false: a terminal that answers nothing at all
};

// xterm's modes of the Alt key as the program has left them: eight-bit input (mode 1034, on in xterm by
// default) and meta-sends-escape (1036, off), with their XTSAVE and XTRESTORE.
struct MetaModes {
  bool eightBitInput = true;
  bool metaSendsEscape = false;
  bool operator==(const MetaModes&) const = default;
};

struct CellColor {
  bool isDefault = true;  // the terminal's default colour, not set by the program
  int index = -1;         // 0..255 when the program chose a palette colour, else -1
  uint8_t red = 0, green = 0, blue = 0;  // what the palette makes of it
};

struct Cell {
  std::u32string text;  // usually one code point; empty for the right half of a wide glyph
  CellColor fg, bg;
  bool blink = false;
  bool bold = false;
  bool reverse = false;
};

struct CursorPos {
  int row = 1;  // 1-based
  int col = 1;
  bool operator==(const CursorPos&) const = default;
};

struct ExitStatus {
  bool ended = false;  // false: still running when the wait gave up
  int code = -1;       // the exit code, when it exited by itself
  int signal = 0;      // the signal that ended it, else 0
};

// The fields of a terminal's modes that a program must put back as it found them. Returns an empty
// string when they match, else one line per differing field, for the failure message.
std::string termiosDifference(const termios& before, const termios& after);

class PtySession {
 public:
  PtySession();
  ~PtySession();  // kills and reaps the child's process group if it still runs
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Throws std::runtime_error when the pty cannot be made or the program cannot be started.
  void start(const PtyOptions& options);

  // Writes raw bytes to the terminal's input, reading output meanwhile so neither side can block the
  // other. Throws when the session is closed or the bytes cannot be written within the timeout.
  void type(std::string_view bytes, Duration timeout = 5s);

  // Waits up to `timeout` for output, then feeds all that is available into the emulator. Returns the
  // number of bytes read.
  size_t pump(Duration timeout = 0ms);

  // Pumps until the predicate holds or the timeout passes; returns whether it held.
  bool waitFor(const std::function<bool(const PtySession&)>& predicate, Duration timeout = 5s);
  bool waitForText(std::string_view utf8Text, Duration timeout = 5s);  // anywhere on one row

  // Waits for the child to end, reading its output meanwhile, and then takes in what it left in the pty.
  ExitStatus waitExit(Duration timeout = 5s);

  void resize(int rows, int cols);  // the child receives SIGWINCH
  void sendSignal(int sig);         // to the child itself
  void hangUp();                    // closes the master, as a terminal window being closed

  // The screen as the emulator holds it; rows and columns are 1-based.
  Cell cell(int row, int col) const;
  std::string rowText(int row) const;  // UTF-8, every column, blank cells as spaces
  std::string screenText() const;      // all rows joined by '\n', for failure messages
  bool screenContains(std::string_view utf8Text) const;
  CursorPos cursor() const;
  bool cursorVisible() const { return cursorVisible_; }
  int rows() const;  // the emulator's size; 0 before start
  int cols() const;

  // The slave's modes before the child started, and as they are now (nullopt after a hang-up).
  const termios& termiosAtStart() const { return termiosAtStart_; }
  std::optional<termios> termiosNow() const;
  // The terminal's foreground process group: whose input typing is.
  pid_t foregroundGroup() const;
  // How many bytes typed are waiting in the terminal's input queue, read by no one yet.
  size_t inputWaiting() const;

  // Output accounting: all bytes the program wrote, and the raw bytes since start or the last mark.
  uint64_t outputBytes() const { return outputBytes_; }
  void markOutput() { sinceMark_.clear(); }
  const std::string& outputSinceMark() const { return sinceMark_; }
  // Called with the bytes of each read() of the program's output as it returns, before the emulator takes
  // them: for measuring when output arrives and in what pieces.
  void setReadObserver(std::function<void(std::string_view)> observer) { readObserver_ = std::move(observer); }
  // Called once the emulator has taken each read() of the output: the screen at every moment it showed.
  // An empty function stops it.
  void setScreenObserver(std::function<void(const PtySession&)> observer) { screenObserver_ = std::move(observer); }

  MetaModes metaModes() const { return metaModes_; }

  // How many lines have scrolled off the top of the screen into the terminal's scroll-back.
  size_t scrollbackLines() const { return scrollbackLines_; }
  // Writes to the terminal as a program on it does (through the output processing it has then), such
  // as the shell after the program has ended; pump() shows it.
  void writeOutput(std::string_view bytes);

  pid_t pid() const { return pid_; }

 private:
  struct VTermDeleter {
    void operator()(VTerm* vt) const;
  };
  friend struct VtermCallbacks;
  size_t readAvailable();
  void answerQueries(std::string_view output);
  void trackMetaModes(std::string_view output);
  void writeAll(std::string_view bytes, Duration timeout, bool readMeanwhile);
  bool reap(int waitFlags);
  void closeFd(int& fd);

  std::unique_ptr<VTerm, VTermDeleter> vt_;
  VTermScreen* screen_ = nullptr;
  int master_ = -1;
  int slave_ = -1;   // the parent's own descriptor on the slave side
  int pidFd_ = -1;   // readable once the child has ended
  pid_t pid_ = -1;
  std::optional<ExitStatus> exit_;
  bool cursorVisible_ = true;
  bool masterHungUp_ = false;  // the kernel reports the master hung up: no more output can come
  termios termiosAtStart_{};
  uint64_t outputBytes_ = 0;
  std::string sinceMark_;
  std::function<void(std::string_view)> readObserver_;
  std::function<void(const PtySession&)> screenObserver_;
  size_t scrollbackLines_ = 0;
  std::vector<std::pair<std::string, std::string>> answers_;
  std::string unanswered_;  // the output's tail that a query may still be completed from
  bool emulatorReplies_ = true;
  bool latin1_ = false;
  MetaModes metaModes_, savedMetaModes_;
  std::string privateMode_;  // a DEC private mode sequence the output ends inside
};

}  // namespace okq::e2e
