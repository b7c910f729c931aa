// What the robustness tests share beside the program's start and its prompt (e2e/program_session.hh):
// scratch archives, waits for what the screen shows, the slave side of the terminal, a gate that holds
// the archiver, and a small file system mounted for a test.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <time.h>
#include <termios.h>
#include <unistd.h>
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
#include "e2e/program_session.hh"
#include "e2e/pty_session.hh"
#include "temp_dir.hh"
#include "zip_archives.hh"

namespace okq::e2e::robust {

namespace fs = std::filesystem;
using testkit::Members;
using testkit::namesIn;
using testkit::readFile;
using testkit::readMembers;
using testkit::TempDir;
using testkit::writeFile;
using testkit::writeMembers;
using Clock = std::chrono::steady_clock;

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kUnderAsan = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kUnderAsan = true;
#else
inline constexpr bool kUnderAsan = false;
#endif
#else
inline constexpr bool kUnderAsan = false;
#endif

// For conditions that no output announces (a process stopped, a file written by a child): the terminal
// is read in short slices meanwhile, so the program never blocks on its output.
inline bool eventually(PtySession& s, const std::function<bool()>& condition, Duration timeout = 5s) {
  const auto deadline = Clock::now() + timeout;
  while (!condition()) {
    if (Clock::now() >= deadline) return false;
    s.pump(10ms);
  }
  return true;
}

// A frame arrives in pieces: waits until the screen matches (the mismatches come back empty) or the
// deadline passes, and returns what still differs then.
inline std::string settled(PtySession& s, const std::function<std::string(const PtySession&)>& mismatches,
                    Duration timeout = 3s) {
  s.waitFor([&](const PtySession& p) { return mismatches(p).empty(); }, timeout);
  return mismatches(s);
}

inline bool waitForClosingScreen(PtySession& s) { return s.waitForText("THANK YOU FOR USING", 10s); }

inline char processState(pid_t pid) {
  const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

inline bool programModes(const termios& modes) { return (modes.c_lflag & (ICANON | ECHO)) == 0; }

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

inline void expectModesAsAtStart(const PtySession& s, const std::string& what) {
  const std::optional<termios> now = s.termiosNow();
  ASSERT_TRUE(now.has_value()) << what;
  EXPECT_EQ(termiosDifference(s.termiosAtStart(), *now), "") << what;
  EXPECT_EQ(s.metaModes(), MetaModes{}) << what << ": the Alt key's modes are not xterm's own again";
}

// After the run, a shell's lines scroll the whole terminal, its top row and into the scroll-back: no
// scroll region is left behind.
inline void expectWholeScreenScrolls(PtySession& s, const std::string& what) {
  const size_t before = s.scrollbackLines();
  for (int line = 1; line <= s.rows(); ++line) s.writeOutput("$ line " + std::to_string(line) + "\n");
  ASSERT_TRUE(s.waitForText("$ line " + std::to_string(s.rows()))) << what << "\n" << s.screenText();
  EXPECT_EQ(s.rowText(1).substr(0, 7), "$ line ") << what << ": the top row did not scroll\n" << s.screenText();
  EXPECT_GT(s.scrollbackLines(), before) << what;
}


// --- what the screen shows on each kind of terminal ---------------------------------------------

enum class Depth { Ansi8, Ansi16, Palette256 };

struct Rgb {
  int red, green, blue;
};
// The sixteen colours of the PC's colour text screen.
inline constexpr std::array<Rgb, 16> kScreenRgb = {{{0, 0, 0},      {0, 0, 170},    {0, 170, 0},    {0, 170, 170},
                                             {170, 0, 0},    {170, 0, 170},  {170, 85, 0},   {170, 170, 170},
                                             {85, 85, 85},   {85, 85, 255},  {85, 255, 85},  {85, 255, 255},
                                             {255, 85, 85},  {255, 85, 255}, {255, 255, 85}, {255, 255, 255}}};
// The ANSI number of each: the PC counts blue as 1 and red as 4, ANSI the other way round.
inline constexpr std::array<int, 16> kAnsi = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

// Whether a cell shows a screen colour as a terminal of this depth can: a palette entry near its RGB,
// its ANSI number, or on eight colours the base colour and bold for a bright foreground.
inline bool colourShown(const Cell& cell, int colour, Depth depth, bool foreground) {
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

// A full block of the layout fills its cell: the terminal shows it as a blank on the block's colour
// wherever it can show that colour as a background (on eight colours only the dark ones), else as the glyph.
inline constexpr char32_t kFullBlock = U'\u2588';
inline bool blockAsBackground(Depth depth, int colour) { return depth != Depth::Ansi8 || colour < 8; }

inline std::string spanMismatches(const PtySession& s, const std::vector<Span>& spans, Depth depth) {
  std::ostringstream out;
  int shown = 0;
  for (const Span& span : spans) {
    for (size_t i = 0; i < span.text.size(); ++i) {
      const int column = span.column + static_cast<int>(i);
      const Cell cell = s.cell(span.row, column);
      if (span.text[i] == kFullBlock && blockAsBackground(depth, span.foreground)) {
        if (cell.text == U" " && colourShown(cell, span.foreground, depth, false)) continue;
      } else if (cell.text == std::u32string(1, span.text[i]) && colourShown(cell, span.background, depth, false) &&
                 (span.text[i] == U' ' || colourShown(cell, span.foreground, depth, true))) {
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
inline std::vector<Span> promptScreenSpans() {
  const char32_t block = kFullBlock;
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
inline bool compileTerminfo(const fs::path& dir) {
  const fs::path source = dir / "okq.src";
  writeFile(source,
            "okq-16color|xterm with sixteen colours,\n\tcolors#16, pairs#256, use=xterm-256color,\n"
            "okq-xterm-norep|xterm-256color without rep,\n\trep@, use=xterm-256color,\n");
  const std::string command = "tic -x -o '" + dir.string() + "' '" + source.string() + "' 2>/dev/null";
  return std::system(command.c_str()) == 0;
}

}  // namespace okq::e2e::robust
