// The program where real users put it, in a pseudo-terminal read back through the emulator: other
// terminal kinds and no terminal at all, windows too small and resized, signals from outside, stops and
// continues, hang-ups, pastes and broken input, a description file that cannot be written. What these
// tests protect shows only on a real terminal: its modes, what is drawn, what is left unread.
//
// A stand-in archiver that waits at a gate (a FIFO the test writes to) holds the program inside its
// child for as long as a test needs; behind the gate it runs the real archiver. Every wait is for a
// condition with a deadline.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <time.h>
#include <termios.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/pty_session.hh"
#include "e2e/temp_dir.hh"

namespace okq::e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUnderAsan = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kUnderAsan = true;
#else
constexpr bool kUnderAsan = false;
#endif
#else
constexpr bool kUnderAsan = false;
#endif

void writeFile(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::vector<std::string> names(const fs::path& dir) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(dir)) found.push_back(entry.path().filename().string());
  std::sort(found.begin(), found.end());
  return found;
}

using Members = std::map<std::string, std::string>;

void writeZip(const fs::path& path, const Members& members) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (archive == nullptr) throw std::runtime_error("cannot create " + path.string());
  for (const auto& [name, bytes] : members) {
    zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    if (source == nullptr || zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
      zip_source_free(source);
      zip_discard(archive);
      throw std::runtime_error("cannot add " + name);
    }
  }
  if (zip_close(archive) != 0) throw std::runtime_error("cannot write " + path.string());
}

// Every member by name after libzip's consistency check; error says what could not be read.
Members readZip(const fs::path& path, std::string& error) {
  Members members;
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (archive == nullptr) {
    error = "cannot open " + path.string() + " (libzip error " + std::to_string(code) + ")";
    return members;
  }
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t index = 0; index < count; ++index) {
    zip_stat_t stat;
    zip_file_t* member = nullptr;
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &stat) != 0 ||
        (member = zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0)) == nullptr) {
      error = zip_strerror(archive);
      break;
    }
    std::string bytes(stat.size, '\0');
    if (zip_fread(member, bytes.data(), stat.size) != static_cast<zip_int64_t>(stat.size)) error = "short read";
    zip_fclose(member);
    members[stat.name] = bytes;
  }
  zip_discard(archive);
  return members;
}

std::string archiverPath() { return std::string(OKQ_BUILD_DIR) + ":/usr/bin:/bin"; }

PtyOptions programIn(const fs::path& cwd, std::vector<std::string> env = {}, int rows = 25, int cols = 80) {
  std::vector<std::string> all = {"PATH=" + archiverPath(), "TERM=xterm-256color", "COMSPEC"};
  all.insert(all.end(), env.begin(), env.end());
  return {.argv = {OKQ_BINARY}, .env = all, .cwd = cwd.string(), .rows = rows, .cols = cols};
}

// For conditions that no output announces (a process stopped, a file written by a child): the terminal
// is read in short slices meanwhile, so the program never blocks on its output.
bool eventually(PtySession& s, const std::function<bool()>& condition, Duration timeout = 5s) {
  const auto deadline = Clock::now() + timeout;
  while (!condition()) {
    if (Clock::now() >= deadline) return false;
    s.pump(10ms);
  }
  return true;
}

// A frame arrives in pieces: waits until the screen matches (the mismatches come back empty) or the
// deadline passes, and returns what still differs then.
std::string settled(PtySession& s, const std::function<std::string(const PtySession&)>& mismatches,
                    Duration timeout = 3s) {
  s.waitFor([&](const PtySession& p) { return mismatches(p).empty(); }, timeout);
  return mismatches(s);
}

std::u32string cells(const PtySession& s, int row, int column, int count) {
  std::u32string text;
  for (int c = column; c < column + count && c <= s.cols(); ++c) {
    const Cell cell = s.cell(row, c);
    text += cell.text.empty() ? U"?" : cell.text;
  }
  return text;
}

bool shows(const PtySession& s, int row, int column, std::u32string_view text) {
  return row <= s.rows() && cells(s, row, column, static_cast<int>(text.size())) == text;
}

const std::u32string kPrompt = U"Path & Name of FILE to Modify [C:\\FILE\\FILENAME.ZIP]";
const std::u32string kCaption = U"   Enter Description to Add  [up to 8 lines] ";
const std::u32string kHelpText = U"PRESS F1 TO RE-DO A LINE    ***    PRESS <TAB> TO END AND SAVE ";

bool promptShown(const PtySession& s) { return shows(s, 15, 14, kPrompt); }
// The field holds text and the cursor stands after it: curses places the cursor last, so the whole
// frame has arrived.
bool fieldReady(const PtySession& s, std::u32string_view text) {
  return promptShown(s) && shows(s, 16, 36, std::u32string(text) + U" ") && s.cursorVisible() &&
         s.cursor() == CursorPos{16, 36 + static_cast<int>(text.size())};
}
bool waitForField(PtySession& s, std::u32string_view text) {
  return s.waitFor([text](const PtySession& p) { return fieldReady(p, text); });
}
bool waitForPrompt(PtySession& s) {
  return s.waitFor([](const PtySession& p) { return fieldReady(p, U""); }, 10s);
}
bool waitForEditor(PtySession& s) { return s.waitFor([](const PtySession& p) { return shows(p, 23, 15, kCaption); }); }
bool waitForClosingScreen(PtySession& s) { return s.waitForText("THANK YOU FOR USING", 10s); }

char processState(pid_t pid) {
  const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

bool programModes(const termios& modes) { return (modes.c_lflag & (ICANON | ECHO)) == 0; }

// A descriptor of the test's own on the program's terminal, opened while the program runs: it reads
// what the program left unread once it has ended, and sets modes the way a shell does.
class SlaveTerminal {
 public:
  explicit SlaveTerminal(pid_t pid) {
    const fs::path name = fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/0");
    fd_ = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) throw std::runtime_error("cannot open " + name.string());
  }
  ~SlaveTerminal() { ::close(fd_); }
  SlaveTerminal(const SlaveTerminal&) = delete;
  SlaveTerminal& operator=(const SlaveTerminal&) = delete;

  void setModes(const termios& modes) { ::tcsetattr(fd_, TCSANOW, &modes); }

  // Whatever waits in the input queue, lines not yet ended included.
  std::string unread() {
    termios modes{};
    ::tcgetattr(fd_, &modes);
    modes.c_lflag &= ~static_cast<tcflag_t>(ICANON);
    modes.c_cc[VMIN] = 0;
    modes.c_cc[VTIME] = 0;
    ::tcsetattr(fd_, TCSANOW, &modes);
    std::string bytes;
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(fd_, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<size_t>(got));
    return bytes;
  }

 private:
  int fd_ = -1;
};

// A stand-in archiver first on PATH: it says it has started, waits at the gate, then runs the real one.
class ArchiverGate {
 public:
  explicit ArchiverGate(const fs::path& dir) : dir_(dir) {
    fs::create_directories(dir_ / "bin");
    const fs::path script = dir_ / "bin" / "PKZIP";
    writeFile(script,
              "#!/bin/sh\n"
              ": > \"$OKQ_TEST_GATE.started\"\n"
              "read passage < \"$OKQ_TEST_GATE\"\n"
              "exec \"$OKQ_REAL_PKZIP\" \"$@\"\n");
    fs::permissions(script, fs::perms(0755));
    if (::mkfifo(fifo().c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
    // Held open for writing, so the stand-in's open never blocks and a test that fails early still
    // lets it through (end of file) when this descriptor goes.
    fd_ = ::open(fifo().c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0) throw std::runtime_error("cannot open the gate");
  }
  ~ArchiverGate() { ::close(fd_); }
  ArchiverGate(const ArchiverGate&) = delete;
  ArchiverGate& operator=(const ArchiverGate&) = delete;

  std::vector<std::string> env() const {
    return {"PATH=" + (dir_ / "bin").string() + ":" + archiverPath(), "OKQ_TEST_GATE=" + fifo().string(),
            "OKQ_REAL_PKZIP=" + std::string(OKQ_BUILD_DIR) + "/PKZIP"};
  }
  bool started() const { return fs::exists(fifo().string() + ".started"); }
  void open() { [[maybe_unused]] ssize_t n = ::write(fd_, "\n", 1); }

 private:
  fs::path fifo() const { return dir_ / "gate"; }
  fs::path dir_;
  int fd_ = -1;
};

// A tmpfs for the test's duration; needs root and a system that lets it mount.
class Mount {
 public:
  Mount(const fs::path& where, const char* options) : where_(where) {
    fs::create_directories(where_);
    mounted_ = ::geteuid() == 0 && ::mount("tmpfs", where_.c_str(), "tmpfs", 0, options) == 0;
  }
  ~Mount() {
    if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
  }
  Mount(const Mount&) = delete;
  Mount& operator=(const Mount&) = delete;
  bool mounted() const { return mounted_; }
  bool makeReadOnly() {
    return ::mount(nullptr, where_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }

 private:
  fs::path where_;
  bool mounted_ = false;
};

void expectModesAsAtStart(const PtySession& s, const std::string& what) {
  const std::optional<termios> now = s.termiosNow();
  ASSERT_TRUE(now.has_value()) << what;
  EXPECT_EQ(termiosDifference(s.termiosAtStart(), *now), "") << what;
}

// --- not a terminal ----------------------------------------------------------------------------------

TEST(Robustness, WithoutATerminalItSaysSoInOneLineExitsWithOneAndDrawsNothing) {
  struct Case {
    const char* what;
    const char* redirection;
  };
  const Case cases[] = {
      {"standard input from a file", "< /dev/null"},
      {"standard output to a file", "> \"$1/out\""},
      {"neither a terminal", "< /dev/null > \"$1/out\""},
  };
  for (const Case& c : cases) {
    TempDir dir{"okquill-robust"};
    writeFile(dir.path() / "out", "");
    PtySession s;
    const std::string script = std::string("exec \"$0\" ") + c.redirection + " 2> \"$1/err\"";
    s.start({.argv = {"/bin/sh", "-c", script, OKQ_BINARY, dir.path().string()},
             .env = {"PATH=" + archiverPath(), "TERM=xterm-256color"},
             .cwd = dir.path().string()});
    const ExitStatus status = s.waitExit(5s);
    ASSERT_TRUE(status.ended) << c.what;
    EXPECT_EQ(status.code, 1) << c.what;
    const std::string err = readFile(dir.path() / "err");
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.what << ": " << err;
    EXPECT_NE(err.find("not a terminal"), std::string::npos) << c.what << ": " << err;
    EXPECT_EQ(readFile(dir.path() / "out"), "") << c.what;
    EXPECT_EQ(s.outputBytes(), 0u) << c.what << ": the terminal got " << s.outputSinceMark();
    expectModesAsAtStart(s, c.what);
    EXPECT_EQ(names(dir.path()), (std::vector<std::string>{"err", "out"})) << c.what;
  }
}

// --- terminal kinds ----------------------------------------------------------------------------------

enum class Depth { Ansi8, Ansi16, Palette256 };

struct Rgb {
  int red, green, blue;
};
// The sixteen colours of the PC's colour text screen.
constexpr std::array<Rgb, 16> kScreenRgb = {{{0, 0, 0},      {0, 0, 170},    {0, 170, 0},    {0, 170, 170},
                                             {170, 0, 0},    {170, 0, 170},  {170, 85, 0},   {170, 170, 170},
                                             {85, 85, 85},   {85, 85, 255},  {85, 255, 85},  {85, 255, 255},
                                             {255, 85, 85},  {255, 85, 255}, {255, 255, 85}, {255, 255, 255}}};
// The ANSI number of each: the PC counts blue as 1 and red as 4, ANSI the other way round.
constexpr std::array<int, 16> kAnsi = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

// Whether a cell shows a screen colour as a terminal of this depth can: a palette entry near its RGB,
// its ANSI number, or on eight colours the base colour and bold for a bright foreground.
bool colourShown(const Cell& cell, int colour, Depth depth, bool foreground) {
  const CellColor& c = foreground ? cell.fg : cell.bg;
  if (c.isDefault) return false;
  switch (depth) {
    case Depth::Palette256: {
      const Rgb want = kScreenRgb[static_cast<size_t>(colour)];
      auto near = [](int a, int b) { return std::abs(a - b) <= 24; };
      return c.index >= 16 && near(c.red, want.red) && near(c.green, want.green) && near(c.blue, want.blue);
    }
    case Depth::Ansi16:
      return c.index == kAnsi[static_cast<size_t>(colour)];
    case Depth::Ansi8:
      return c.index == kAnsi[static_cast<size_t>(colour & 7)] && (!foreground || cell.bold == (colour >= 8));
  }
  return false;
}

struct Span {
  int row;
  int column;
  std::u32string text;
  int foreground;
  int background;  // 0-7: the region colour 11 shows as 3
};

std::string spanMismatches(const PtySession& s, const std::vector<Span>& spans, Depth depth) {
  std::ostringstream out;
  int shown = 0;
  for (const Span& span : spans) {
    for (size_t i = 0; i < span.text.size(); ++i) {
      const int column = span.column + static_cast<int>(i);
      const Cell cell = s.cell(span.row, column);
      const bool blank = span.text[i] == U' ';
      if (cell.text == std::u32string(1, span.text[i]) && colourShown(cell, span.background, depth, false) &&
          (blank || colourShown(cell, span.foreground, depth, true))) {
        continue;
      }
      if (++shown > 8) continue;
      out << "row " << span.row << " col " << column << ": fg " << cell.fg.index << " bg " << cell.bg.index
          << (cell.bold ? " bold" : "") << " glyph U+" << std::hex
          << (cell.text.empty() ? 0u : static_cast<unsigned>(cell.text[0])) << std::dec << ", layout wants "
          << span.foreground << " on " << span.background << "\n";
    }
  }
  return out.str();
}

// What the prompt screen shows of the help bar, the banner's box and the field (Parts 2.1, 3.1, 4.1).
std::vector<Span> promptScreenSpans(char32_t block) {
  const std::u32string line(11, U'\u2500');
  return {
      {11, 1, std::u32string(9, block), 1, 3},
      {11, 10, kHelpText, 15, 1},
      {11, 73, std::u32string(8, block), 1, 3},
      {6, 34, U"\u250c", 8, 7},
      {6, 35, line + U"\u2510", 15, 7},
      {7, 34, U"\u2502", 8, 7},
      {7, 35, U" O-K QUILL ", 1, 7},
      {7, 46, U"\u2502", 15, 7},
      {8, 34, U"\u2514" + line, 8, 7},
      {8, 46, U"\u2518", 15, 7},
      {15, 14, kPrompt, 0, 7},
      {16, 36, std::u32string(12, U' '), 0, 3},
  };
}

// Terminal descriptions of our own, compiled into a directory of the test's:
// - okq-16color: sixteen colours, as some terminals install; the same sequences with another count,
//   so the program must follow terminfo and not the name;
// - okq-xterm-norep: xterm-256color without the repeat sequence (REP), because the emulator (libvterm
//   0.1.4) leaves the cursor one cell too far after a repeat that reaches the right margin, which xterm
//   does not; the program's output is otherwise xterm's.
bool compileTerminfo(const fs::path& dir) {
  const fs::path source = dir / "okq.src";
  writeFile(source,
            "okq-16color|xterm with sixteen colours,\n\tcolors#16, pairs#256, use=xterm-256color,\n"
            "okq-xterm-norep|xterm-256color without rep,\n\trep@, use=xterm-256color,\n");
  const std::string command = "tic -x -o '" + dir.string() + "' '" + source.string() + "' 2>/dev/null";
  return std::system(command.c_str()) == 0;
}

TEST(Robustness, EachKindOfTerminalShowsTheColoursAndLinesOfTheLayout) {
  TempDir terminfo{"okquill-robust"};
  const bool haveOwn = compileTerminfo(terminfo.path());
  // The block as the emulator shows it: the glyph itself with UTF-8; without, the terminal's own
  // line-drawing set has it or, like xterm's, lacks it (then '#'). libvterm shows screen's block, which
  // screen itself draws solid, as the letter of the set.
  struct Case {
    const char* term;
    bool utf8;
    Depth depth;
    char32_t block;
    std::vector<std::string> env;
  };
  const std::vector<std::string> noUtf8 = {"LANG=C", "LC_ALL=C"};
  std::vector<Case> cases = {
      {"xterm-256color", true, Depth::Palette256, U'\u2588', {}},
      {"xterm", true, Depth::Ansi8, U'\u2588', {}},
      {"screen", true, Depth::Ansi8, U'\u2588', {}},
      {"tmux-256color", true, Depth::Palette256, U'\u2588', {}},
      {"linux", true, Depth::Ansi8, U'\u2588', {}},
      {"screen", false, Depth::Ansi8, U'0', noUtf8},
  };
  if (haveOwn) {
    const std::string own = "TERMINFO=" + terminfo.path().string();
    cases.push_back({"okq-16color", true, Depth::Ansi16, U'\u2588', {own}});
    cases.push_back({"okq-xterm-norep", false, Depth::Palette256, U'#', {own, noUtf8[0], noUtf8[1]}});
  } else {
    std::fprintf(stderr, "note: tic could not build our terminal descriptions; those kinds are not tried\n");
  }
  // All run at once; each is looked at in turn.
  std::vector<std::unique_ptr<TempDir>> dirs;
  std::vector<std::unique_ptr<PtySession>> sessions;
  for (const Case& c : cases) {
    dirs.push_back(std::make_unique<TempDir>());
    sessions.push_back(std::make_unique<PtySession>());
    std::vector<std::string> env = c.env;
    env.push_back(std::string("TERM=") + c.term);
    PtyOptions options = programIn(dirs.back()->path(), env);
    options.utf8 = c.utf8;
    sessions.back()->start(options);
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    PtySession& s = *sessions[i];
    const std::string what = std::string(c.term) + (c.utf8 ? " with UTF-8" : " without UTF-8");
    ASSERT_TRUE(waitForPrompt(s)) << what << "\n" << s.screenText();
    EXPECT_EQ(settled(s, [&](const PtySession& p) { return spanMismatches(p, promptScreenSpans(c.block), c.depth); }),
              "")
        << what << "\n"
        << s.screenText();
    if (!c.utf8) {
      const std::string& out = s.outputSinceMark();
      EXPECT_TRUE(std::none_of(out.begin(), out.end(), [](char b) { return static_cast<unsigned char>(b) >= 0x80; }))
          << what << ": a byte above 127 went to a terminal without UTF-8";
    }
    s.type(kKeyEnter);
    const ExitStatus status = s.waitExit(5s);
    ASSERT_TRUE(status.ended) << what;
    EXPECT_EQ(status.code, 0) << what;
    expectModesAsAtStart(s, what);
    EXPECT_TRUE(s.cursorVisible()) << what;
  }
}

// A real terminal multiplexer in place of the emulator: a tmux server of the test's own, its pane read
// back with the escape sequences that tmux keeps for each cell.
class TmuxServer {
 public:
  TmuxServer() : socket_("okq-robust-" + std::to_string(::getpid())) {}
  ~TmuxServer() { run("kill-server"); }
  TmuxServer(const TmuxServer&) = delete;
  TmuxServer& operator=(const TmuxServer&) = delete;

  static bool installed() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }
  int run(const std::string& arguments) const {
    return std::system(("tmux -L " + socket_ + " -f /dev/null " + arguments + " >/dev/null 2>&1").c_str());
  }
  // The pane's rows, each with the SGR sequences of its cells.
  std::vector<std::string> capture() const {
    std::vector<std::string> rows;
    FILE* pipe = ::popen(("tmux -L " + socket_ + " capture-pane -p -e 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) return rows;
    std::string text;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, got);
    ::pclose(pipe);
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) rows.push_back(line);
    return rows;
  }

 private:
  std::string socket_;
};

// A captured row without its SGR sequences.
std::string plain(const std::string& row) {
  std::string text;
  for (size_t i = 0; i < row.size(); ++i) {
    if (row[i] == '\x1b') {
      i = row.find('m', i);
      if (i == std::string::npos) break;
      continue;
    }
    text += row[i];
  }
  return text;
}

// Checked again and again until it holds or the deadline passes; each check is a process of its own.
bool pollUntil(const std::function<bool()>& condition, Duration timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!condition()) {
    if (Clock::now() >= deadline) return false;
    struct timespec pause {0, 20'000'000};
    ::nanosleep(&pause, nullptr);
  }
  return true;
}

// The colour of the 256-colour palette's entry, or of an ANSI colour given as 40-47.
std::optional<Rgb> backgroundBefore(const std::string& row, size_t at) {
  const size_t escape = row.rfind("\x1b[", at);
  if (escape == std::string::npos) return std::nullopt;
  const std::string sgr = row.substr(escape + 2, row.find('m', escape) - escape - 2);
  const size_t palette = sgr.find("48;5;");
  if (palette != std::string::npos) {
    const int index = std::stoi(sgr.substr(palette + 5));
    constexpr int kLevels[] = {0, 95, 135, 175, 215, 255};
    if (index >= 232) return Rgb{8 + 10 * (index - 232), 8 + 10 * (index - 232), 8 + 10 * (index - 232)};
    if (index >= 16) return Rgb{kLevels[(index - 16) / 36], kLevels[(index - 16) / 6 % 6], kLevels[(index - 16) % 6]};
  }
  return std::nullopt;
}

TEST(Robustness, UnderRealTmuxTheScreenIsDrawnAndTheRunEndsAsUsual) {
  if (!TmuxServer::installed()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir{"okquill-robust"};
  TmuxServer tmux;
  const std::string command = "cd '" + dir.path().string() + "' && env -u COMSPEC PATH='" + archiverPath() +
                              "' '" + OKQ_BINARY + "'; echo $? > status";
  ASSERT_EQ(tmux.run("new-session -d -x 80 -y 25 \"" + command + "\""), 0);
  std::vector<std::string> rows;
  const std::string prompt = "Path & Name of FILE to Modify [C:\\FILE\\FILENAME.ZIP]";
  ASSERT_TRUE(pollUntil(
      [&] {
        rows = tmux.capture();
        return rows.size() >= 16 && rows[14].find(prompt) != std::string::npos;
      },
      10s));
  const std::string help = "PRESS F1 TO RE-DO A LINE    ***    PRESS <TAB> TO END AND SAVE ";
  const size_t at = rows[10].find(help);
  ASSERT_NE(at, std::string::npos) << rows[10];
  const std::string line = "\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500";
  EXPECT_EQ(plain(rows[10]).find("\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588PRESS F1"), 0u) << rows[10];
  EXPECT_NE(plain(rows[5]).find(" \u250c" + line + "\u2510 "), std::string::npos) << rows[5];
  EXPECT_NE(plain(rows[6]).find(" \u2502 O-K QUILL \u2502 "), std::string::npos) << rows[6];
  EXPECT_NE(plain(rows[7]).find(" \u2514" + line + "\u2518 "), std::string::npos) << rows[7];
  // The help text on the text screen's blue.
  const std::optional<Rgb> background = backgroundBefore(rows[10], at);
  ASSERT_TRUE(background.has_value()) << rows[10];
  EXPECT_LE(background->red + background->green, 48);
  EXPECT_NEAR(background->blue, 170, 24);

  ASSERT_EQ(tmux.run("send-keys Enter"), 0);
  ASSERT_TRUE(pollUntil([&] { return readFile(dir.path() / "status") == "0\n"; }, 5s))
      << "status: " << readFile(dir.path() / "status");
}

// --- the terminal's modes however the run ends ---------------------------------------------------------

TEST(Robustness, EveryEndLeavesTheTerminalsModesAsTheyWereAndTheCursorShown) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> prepare;
    std::function<void(PtySession&)> end;
    int code;    // -1: the process dies of `signal`
    int signal;
    bool lastScreenStays;
  };
  auto signalled = [](int sig) { return [sig](PtySession& s) { s.sendSignal(sig); }; };
  const Case cases[] = {
      {"an empty name", [](const fs::path&) {}, [](PtySession& s) { s.type(kKeyEnter); }, 0, 0, true},
      {"a fatal error report",
       [](const fs::path& work) { fs::create_directory(work / "FILE_ID.DIZ"); },
       [](PtySession& s) {
         s.type("tools.zip" + std::string(kKeyEnter));
         ASSERT_TRUE(waitForEditor(s)) << s.screenText();
         s.type("HI" + std::string(kKeyTab));
         ASSERT_TRUE(s.waitForText("Hit any key to return to system")) << s.screenText();
         s.type("x");
       },
       1, 0, true},
      {"SIGTERM", [](const fs::path&) {}, signalled(SIGTERM), 128 + SIGTERM, 0, true},
      {"SIGHUP", [](const fs::path&) {}, signalled(SIGHUP), 128 + SIGHUP, 0, true},
      {"SIGINT", [](const fs::path&) {}, signalled(SIGINT), 128 + SIGINT, 0, true},
      {"SIGSEGV", [](const fs::path&) {}, signalled(SIGSEGV), -1, SIGSEGV, false},
  };
  for (const Case& c : cases) {
    TempDir dir{"okquill-robust"};
    c.prepare(dir.path());
    PtySession s;
    s.start(programIn(dir.path()));
    ASSERT_TRUE(waitForPrompt(s)) << c.what << "\n" << s.screenText();
    c.end(s);
    if (HasFatalFailure()) return;
    const ExitStatus status = s.waitExit(5s);
    ASSERT_TRUE(status.ended) << c.what << "\n" << s.screenText();
    if (c.code >= 0) {
      EXPECT_EQ(status.code, c.code) << c.what;
      EXPECT_EQ(status.signal, 0) << c.what;
    } else if (kUnderAsan) {
      EXPECT_TRUE(status.signal == c.signal || status.code > 0) << c.what << ": the sanitizer reports a crash";
    } else {
      EXPECT_EQ(status.signal, c.signal) << c.what;
    }
    expectModesAsAtStart(s, c.what);
    EXPECT_TRUE(s.cursorVisible()) << c.what;
    if (c.lastScreenStays) {
      // Off the alternate screen, on the normal one, pushed up a row by the cursor's line below it.
      EXPECT_TRUE(shows(s, 10, 10, kHelpText)) << c.what << "\n" << s.screenText();
    }
  }
}

// --- stop and continue ---------------------------------------------------------------------------------

TEST(Robustness, AStopGivesTheTerminalBackAndAContinueTakesItAgainAndRepaints) {
  TempDir dir{"okquill-robust"};
  PtySession s;
  s.start(programIn(dir.path()));
  ASSERT_TRUE(waitForPrompt(s)) << s.screenText();
  s.type("ab");
  ASSERT_TRUE(waitForField(s, U"ab")) << s.screenText();
  SlaveTerminal slave(s.pid());

  s.sendSignal(SIGTSTP);
  ASSERT_TRUE(eventually(s, [&] { return processState(s.pid()) == 'T'; })) << "SIGTSTP did not stop it";
  s.pump(100ms);
  expectModesAsAtStart(s, "stopped by SIGTSTP");
  EXPECT_TRUE(s.cursorVisible());
  EXPECT_FALSE(promptShown(s)) << "the program's screen is still up while it is stopped\n" << s.screenText();

  s.sendSignal(SIGCONT);
  ASSERT_TRUE(waitForField(s, U"ab"))
      << "no repaint after SIGCONT\n" << s.screenText();
  ASSERT_TRUE(eventually(s, [&] { return programModes(*s.termiosNow()); })) << "modes not taken again";
  s.type("c");
  ASSERT_TRUE(waitForField(s, U"abc")) << s.screenText();

  // A stop it cannot catch, and the modes put back meanwhile as a shell does: the continue alone must
  // bring back the program's modes and a whole frame.
  s.sendSignal(SIGSTOP);
  ASSERT_TRUE(eventually(s, [&] { return processState(s.pid()) == 'T'; }));
  slave.setModes(s.termiosAtStart());
  s.markOutput();
  s.sendSignal(SIGCONT);
  ASSERT_TRUE(eventually(s, [&] { return programModes(*s.termiosNow()); })) << "modes not taken again";
  ASSERT_TRUE(eventually(s, [&] {
    return s.outputSinceMark().find("PRESS F1 TO RE-DO A LINE") != std::string::npos;
  })) << "no whole frame after the continue";
  s.type("d" + std::string(kKeyEnter));
  ASSERT_TRUE(waitForEditor(s)) << s.screenText();
  EXPECT_TRUE(shows(s, 12, 38, U"ABCD")) << s.screenText();

  s.sendSignal(SIGTERM);
  const ExitStatus status = s.waitExit(5s);
  ASSERT_TRUE(status.ended);
  EXPECT_EQ(status.code, 128 + SIGTERM);
  expectModesAsAtStart(s, "after the end");
}

// --- window size ---------------------------------------------------------------------------------------

struct Snapshot {
  std::vector<Cell> cells;
  int rows = 0;
  int cols = 0;
};

Snapshot snapshot(const PtySession& s) {
  Snapshot shot{{}, s.rows(), s.cols()};
  for (int row = 1; row <= shot.rows; ++row) {
    for (int col = 1; col <= shot.cols; ++col) shot.cells.push_back(s.cell(row, col));
  }
  return shot;
}

bool sameCell(const Cell& a, const Cell& b) {
  auto same = [](const CellColor& x, const CellColor& y) {
    return x.isDefault == y.isDefault && x.index == y.index && x.red == y.red && x.green == y.green &&
           x.blue == y.blue;
  };
  return a.text == b.text && same(a.fg, b.fg) && same(a.bg, b.bg) && a.bold == b.bold && a.blink == b.blink &&
         a.reverse == b.reverse;
}

// Cells that differ from the snapshot, except those the caller expects to have changed.
std::string differences(const PtySession& s, const Snapshot& before,
                        const std::function<bool(int, int)>& expectedToChange) {
  std::ostringstream out;
  int count = 0;
  for (int row = 1; row <= before.rows; ++row) {
    for (int col = 1; col <= before.cols; ++col) {
      if (expectedToChange(row, col)) continue;
      const Cell& was = before.cells[static_cast<size_t>((row - 1) * before.cols + col - 1)];
      if (sameCell(was, s.cell(row, col))) continue;
      if (++count <= 8) out << "row " << row << " col " << col << " changed\n";
    }
  }
  if (count > 8) out << "and " << count - 8 << " more\n";
  return out.str();
}

// The row that holds the notice, or 0; the notice is centred on it.
int noticeRow(const PtySession& s) {
  for (int row = 1; row <= s.rows(); ++row) {
    if (s.rowText(row).find("Please make this window at least 80 x 24") != std::string::npos) return row;
  }
  return 0;
}

// The whole notice, the window's size included.
bool noticeShows(const PtySession& s, const std::string& size) {
  return noticeRow(s) != 0 && s.screenText().find("(it is now " + size + ")") != std::string::npos;
}

bool centredOnItsRow(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  const size_t last = text.find_last_not_of(' ');
  if (first == std::string::npos) return false;
  const long left = static_cast<long>(first);
  const long right = static_cast<long>(text.size() - 1 - last);
  return std::abs(left - right) <= 1;
}

TEST(Robustness, ShrunkTo70x20ItAsksForMoreAndBackTo80x25TheScreenReturnsAsTheModelHoldsIt) {
  TempDir dir{"okquill-robust"};
  PtySession s;
  s.start(programIn(dir.path()));
  ASSERT_TRUE(waitForPrompt(s)) << s.screenText();
  s.type("ab");
  ASSERT_TRUE(waitForField(s, U"ab")) << s.screenText();
  const Snapshot before = snapshot(s);

  s.resize(20, 70);
  ASSERT_TRUE(s.waitFor([](const PtySession& p) { return noticeShows(p, "70 x 20"); })) << s.screenText();
  const int row = noticeRow(s);
  EXPECT_LE(std::abs((row - 1) - (20 - row - 1)), 1) << "the notice is not in the middle rows\n" << s.screenText();
  EXPECT_TRUE(centredOnItsRow(s.rowText(row))) << s.rowText(row);
  EXPECT_TRUE(centredOnItsRow(s.rowText(row + 1))) << s.rowText(row + 1);
  EXPECT_FALSE(s.screenText().find("Path & Name") != std::string::npos) << s.screenText();

  // Typed while the notice shows: still taken, in order.
  s.type("cd");
  s.resize(25, 80);
  ASSERT_TRUE(waitForField(s, U"abcd")) << s.screenText();
  // Besides the two letters typed, only the banner's heading may differ: it blinks.
  auto changes = [](int r, int c) { return (r == 16 && (c == 38 || c == 39)) || (r == 1 && c >= 32 && c <= 47); };
  EXPECT_EQ(settled(s, [&](const PtySession& p) { return differences(p, before, changes); }), "")
      << s.screenText();
  EXPECT_EQ(spanMismatches(s, {{16, 36, U"abcd", 0, 3}, {15, 14, kPrompt, 0, 7}, {11, 10, kHelpText, 15, 1}},
                           Depth::Palette256),
            "")
      << s.screenText();

  s.type(kKeyEnter);
  ASSERT_TRUE(waitForEditor(s)) << s.screenText();
  EXPECT_TRUE(shows(s, 12, 38, U"ABCD")) << s.screenText();
  s.sendSignal(SIGTERM);
  ASSERT_TRUE(s.waitExit(5s).ended);
  expectModesAsAtStart(s, "after the end");
}

TEST(Robustness, StartedTooSmallItWaitsBehindTheNoticeAndAt80x24ShowsAllButRow25) {
  TempDir dir{"okquill-robust"};
  PtySession s;
  s.start(programIn(dir.path(), {}, 24, 79));
  ASSERT_TRUE(s.waitFor([](const PtySession& p) { return noticeShows(p, "79 x 24"); }, 10s)) << s.screenText();
  EXPECT_FALSE(s.screenContains("Path & Name")) << s.screenText();

  s.resize(24, 80);
  ASSERT_TRUE(waitForPrompt(s)) << s.screenText();
  EXPECT_EQ(noticeRow(s), 0) << s.screenText();
  EXPECT_EQ(settled(s, [](const PtySession& p) {
              return spanMismatches(p, promptScreenSpans(U'\u2588'), Depth::Palette256);
            }),
            "")
      << s.screenText();
  s.type(kKeyEnter);
  const ExitStatus status = s.waitExit(5s);
  ASSERT_TRUE(status.ended);
  EXPECT_EQ(status.code, 0);
  expectModesAsAtStart(s, "after the end");
}

// --- input ---------------------------------------------------------------------------------------------

TEST(Robustness, APasteOfFiveKilobytesIsTakenKeyByKeyInOrderByThePromptAndTheEditor) {
  TempDir dir{"okquill-robust"};
  writeZip(dir.path() / "paste.zip", {{"README", "first\r\n"}});
  PtySession s;
  s.start(programIn(dir.path()));
  ASSERT_TRUE(waitForPrompt(s)) << s.screenText();

  // The prompt keeps 255 characters: a name that is exactly 255 long, then more that rings the bell.
  std::string kept;
  for (int i = 0; i < 123; ++i) kept += "./";
  kept += "paste.zip";
  ASSERT_EQ(kept.size(), 255u);
  const std::string overflow(5000 - kept.size(), 'y');
  s.markOutput();
  s.type(kept + overflow + kKeyEnter, 10s);
  ASSERT_TRUE(waitForEditor(s)) << s.screenText();
  EXPECT_TRUE(eventually(s, [&] { return s.outputSinceMark().find('\a') != std::string::npos; }, 2s))
      << "no bell for the characters past 255";

  // 850 words of five characters and a blank; six fit on a field row, the 41st character wraps.
  std::string paste;
  for (int i = 1; i <= 850; ++i) {
    char word[8];
    std::snprintf(word, sizeof word, "W%04d ", i);
    paste += word;
  }
  s.type(paste, 10s);
  ASSERT_TRUE(waitForClosingScreen(s)) << s.screenText();

  // A wrap that starts on the eighth row ends the editor: seven lines of six words each.
  std::string description;
  for (int line = 0; line < 7; ++line) description += paste.substr(static_cast<size_t>(line) * 36, 36) + "\r\n";
  std::string error;
  const Members members = readZip(dir.path() / "paste.zip", error);
  EXPECT_EQ(error, "");
  EXPECT_EQ(members, (Members{{"FILE_ID.DIZ", description}, {"README", "first\r\n"}}));
  EXPECT_EQ(names(dir.path()), std::vector<std::string>{"paste.zip"});

  s.sendSignal(SIGTERM);
  const ExitStatus status = s.waitExit(5s);
  ASSERT_TRUE(status.ended);
  EXPECT_EQ(status.code, 128 + SIGTERM);
}

TEST(Robustness, InvalidUtf8LeavesNoTraceInTheNameOrTheDescription) {
  TempDir dir{"okquill-robust"};
  writeZip(dir.path() / "tools.zip", {{"TOOL.EXE", "MZ"}});
  PtySession s;
  s.start(programIn(dir.path()));
  ASSERT_TRUE(waitForPrompt(s)) << s.screenText();
  // An impossible byte, a sequence cut off by a letter, a surrogate, an overlong slash, a stray
  // continuation byte: each goes, and no letter around it goes with it.
  s.type("t\xffo\xe2\x82o\xed\xa0\x80l\xc0\xafs\x80.zip");
  ASSERT_TRUE(waitForField(s, U"tools.zip")) << s.screenText();
  s.type(kKeyEnter);
  ASSERT_TRUE(waitForEditor(s)) << s.screenText();
  s.type("CAF\xc3\xa9\xff\xfe!" + std::string(kKeyTab));
  ASSERT_TRUE(waitForClosingScreen(s)) << s.screenText();

  std::string error;
  const Members members = readZip(dir.path() / "tools.zip", error);
  EXPECT_EQ(error, "");
  EXPECT_EQ(members, (Members{{"FILE_ID.DIZ", "CAF\x82!\r\n"}, {"TOOL.EXE", "MZ"}}));
  s.sendSignal(SIGTERM);
  ASSERT_TRUE(s.waitExit(5s).ended);
}

TEST(Robustness, KeysLeftUnreadAtTheEndNeverReachTheShell) {
  TempDir dir{"okquill-robust"};
  fs::create_directory(dir.path() / "work");
  writeZip(dir.path() / "work" / "tools.zip", {{"TOOL.EXE", "MZ"}});
  ArchiverGate gate(dir.path());
  PtySession s;
  s.start(programIn(dir.path() / "work", gate.env()));
  ASSERT_TRUE(waitForPrompt(s)) << s.screenText();
  s.type("tools.zip" + std::string(kKeyEnter));
  ASSERT_TRUE(waitForEditor(s)) << s.screenText();
  s.type("HI" + std::string(kKeyTab));
  ASSERT_TRUE(eventually(s, [&] { return gate.started(); })) << s.screenText();
  SlaveTerminal slave(s.pid());

  // Typed while the archiver runs, so the program has not read it when SIGTERM ends the run.
  s.type("echo LEFTOVER" + std::string(kKeyEnter));
  s.sendSignal(SIGTERM);
  gate.open();
  const ExitStatus status = s.waitExit(10s);
  ASSERT_TRUE(status.ended) << s.screenText();
  EXPECT_EQ(status.code, 128 + SIGTERM);
  expectModesAsAtStart(s, "after SIGTERM");
  EXPECT_EQ(slave.unread(), "");
}

// --- hang-up -------------------------------------------------------------------------------------------

TEST(Robustness, AHangUpEndsTheRunAtOnceWhereverTheProgramIsWaiting) {
  struct Case {
    const char* what;
    std::function<void(PtySession&, ArchiverGate&)> reach;
    std::function<void(ArchiverGate&)> after;
  };
  const Case cases[] = {
      {"at the prompt", [](PtySession&, ArchiverGate&) {}, [](ArchiverGate&) {}},
      {"while the closing screen types",
       [](PtySession& s, ArchiverGate& gate) {
         s.type("tools.zip" + std::string(kKeyEnter));
         ASSERT_TRUE(waitForEditor(s)) << s.screenText();
         s.type("HI" + std::string(kKeyTab));
         ASSERT_TRUE(eventually(s, [&] { return gate.started(); }));
         gate.open();
         ASSERT_TRUE(waitForClosingScreen(s)) << s.screenText();
       },
       [](ArchiverGate&) {}},
      {"while the archiver runs",
       [](PtySession& s, ArchiverGate& gate) {
         s.type("tools.zip" + std::string(kKeyEnter));
         ASSERT_TRUE(waitForEditor(s)) << s.screenText();
         s.type("HI" + std::string(kKeyTab));
         ASSERT_TRUE(eventually(s, [&] { return gate.started(); }));
       },
       [](ArchiverGate& gate) { gate.open(); }},
  };
  for (const Case& c : cases) {
    TempDir dir{"okquill-robust"};
    fs::create_directory(dir.path() / "work");
    writeZip(dir.path() / "work" / "tools.zip", {{"TOOL.EXE", "MZ"}});
    ArchiverGate gate(dir.path());
    PtySession s;
    s.start(programIn(dir.path() / "work", gate.env()));
    ASSERT_TRUE(waitForPrompt(s)) << c.what << "\n" << s.screenText();
    c.reach(s, gate);
    if (HasFatalFailure()) return;
    s.hangUp();
    c.after(gate);
    // The closing screen alone would take ten seconds: three mean it did not go on without a terminal.
    const ExitStatus status = s.waitExit(3s);
    ASSERT_TRUE(status.ended) << c.what << ": still running after the hang-up, in state "
                              << processState(s.pid());
    EXPECT_EQ(status.code, 128 + SIGHUP) << c.what;
    std::string error;
    readZip(dir.path() / "work" / "tools.zip", error);
    EXPECT_EQ(error, "") << c.what;
  }
}

// --- a description file that cannot be written ------------------------------------------------------

// Runs to the end of the editor in `work`, where FILE_ID.DIZ cannot be written, and checks the fatal
// report, that nothing else changed, and the terminal after the key that ends it.
void expectFatalReportAndNothingChanged(const fs::path& work, const std::string& message,
                                        const std::vector<std::string>& namesAfter) {
  const std::string archiveBefore = readFile(work / "tools.zip");
  PtySession s;
  s.start(programIn(work));
  ASSERT_TRUE(waitForPrompt(s)) << message << "\n" << s.screenText();
  s.type("tools.zip" + std::string(kKeyEnter));
  ASSERT_TRUE(waitForEditor(s)) << s.screenText();
  s.type("HELLO" + std::string(kKeyTab));
  ASSERT_TRUE(s.waitForText("Hit any key to return to system")) << message << "\n" << s.screenText();
  EXPECT_TRUE(s.screenContains(message)) << message << "\n" << s.screenText();
  EXPECT_FALSE(s.screenContains("Adding")) << "the archiver was run after: " << message;
  EXPECT_EQ(readFile(work / "tools.zip"), archiveBefore) << message;
  EXPECT_EQ(names(work), namesAfter) << message;
  s.type("x");
  const ExitStatus status = s.waitExit(5s);
  ASSERT_TRUE(status.ended) << message;
  EXPECT_EQ(status.code, 1) << message;
  expectModesAsAtStart(s, message);
}

TEST(Robustness, ADirectoryOrAFullDeviceAsTheDescriptionFileIsReportedByItsCause) {
  {
    TempDir dir{"okquill-robust"};
    writeZip(dir.path() / "tools.zip", {{"TOOL.EXE", "MZ"}});
    fs::create_directory(dir.path() / "FILE_ID.DIZ");
    expectFatalReportAndNothingChanged(dir.path(), "Path/File access error", {"FILE_ID.DIZ", "tools.zip"});
    EXPECT_TRUE(fs::is_empty(dir.path() / "FILE_ID.DIZ"));
  }
  {
    // Every write to /dev/full fails as on a full disk.
    TempDir dir{"okquill-robust"};
    writeZip(dir.path() / "tools.zip", {{"TOOL.EXE", "MZ"}});
    fs::create_symlink("/dev/full", dir.path() / "FILE_ID.DIZ");
    expectFatalReportAndNothingChanged(dir.path(), "Disk full", {"FILE_ID.DIZ", "tools.zip"});
  }
}

TEST(Robustness, AReadOnlyFileSystemIsReportedAsPermissionDenied) {
  TempDir dir{"okquill-robust"};
  Mount disk(dir.path() / "ro", "size=1m");
  if (!disk.mounted()) GTEST_SKIP() << "needs root and permission to mount a tmpfs";
  writeZip(dir.path() / "ro" / "tools.zip", {{"TOOL.EXE", "MZ"}});
  ASSERT_TRUE(disk.makeReadOnly());
  expectFatalReportAndNothingChanged(dir.path() / "ro", "Permission denied", {"tools.zip"});
}

TEST(Robustness, AFullDiskIsReportedAsDiskFull) {
  TempDir dir{"okquill-robust"};
  Mount disk(dir.path() / "small", "size=64k");
  if (!disk.mounted()) GTEST_SKIP() << "needs root and permission to mount a tmpfs";
  const fs::path work = dir.path() / "small";
  writeZip(work / "tools.zip", {{"TOOL.EXE", "MZ"}});
  {
    // Whatever room is left goes to a filler file.
    const int fd = ::open((work / "filler").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    while (::write(fd, block.data(), 1) > 0) {
    }
    ::close(fd);
  }
  // The file itself is made (its entry costs no data) but nothing can go into it.
  expectFatalReportAndNothingChanged(work, "Disk full", {"FILE_ID.DIZ", "filler", "tools.zip"});
  EXPECT_EQ(fs::file_size(work / "FILE_ID.DIZ"), 0u);
}

}  // namespace
}  // namespace okq::e2e
