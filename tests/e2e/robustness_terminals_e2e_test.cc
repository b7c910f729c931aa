// The program without a terminal, on other kinds of terminal and under a real tmux, in a
// pseudo-terminal read back through the emulator.
#include <gtest/gtest.h>

#include "e2e/robustness_support.hh"

namespace okq::e2e {
namespace {

using namespace robust;  // NOLINT(google-build-using-namespace)
namespace fs = std::filesystem;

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
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"err", "out"})) << c.what;
  }
}

// --- terminal kinds ----------------------------------------------------------------------------------

TEST(Robustness, EachKindOfTerminalShowsTheColoursAndLinesOfTheLayout) {
  TempDir terminfo{"okquill-robust"};
  const bool haveOwn = compileTerminfo(terminfo.path());
  // The banner's blocks are blue, which every kind shows as a background: they come out as blanks on
  // blue whether or not the terminal has UTF-8 or a block in its line-drawing set.
  struct Case {
    const char* term;
    bool utf8;
    Depth depth;
    std::vector<std::string> env;
  };
  const std::vector<std::string> noUtf8 = {"LANG=C", "LC_ALL=C"};
  std::vector<Case> cases = {
      {"xterm-256color", true, Depth::Palette256, {}},
      {"xterm", true, Depth::Ansi8, {}},
      {"screen", true, Depth::Ansi8, {}},
      {"tmux-256color", true, Depth::Palette256, {}},
      {"linux", true, Depth::Ansi8, {}},
      {"screen", false, Depth::Ansi8, noUtf8},
  };
  if (haveOwn) {
    const std::string own = "TERMINFO=" + terminfo.path().string();
    cases.push_back({"okq-16color", true, Depth::Ansi16, {own}});
    cases.push_back({"okq-xterm-norep", false, Depth::Palette256, {own, noUtf8[0], noUtf8[1]}});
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
    EXPECT_EQ(settled(s, [&](const PtySession& p) { return spanMismatches(p, promptScreenSpans(), c.depth); }),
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

// Debian's xterm and mlterm start with TERM=xterm, whose terminfo has 8 colours: the program asks the terminal
// itself before the first frame (the palette's last entry, and XTGETTCAP for `colors`), and one that says it
// has 256 gets the PC's colours.
// libvterm answers only the device attributes that follow the question; a terminal that answers nothing is
// waited for no longer than a short timeout (how long the start takes then is a figure of `make bench`).
TEST(Robustness, ATerminalThatSaysItHas256ColoursGetsThePcColoursWhateverTerminfoSays) {
  const std::string question = "\x1bP+q636f6c6f7273\x1b\\";
  const std::string says256 = "\x1bP1+r636f6c6f7273=323536\x1b\\";
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> answers;
    bool emulatorReplies;
    Depth depth;
  };
  const Case cases[] = {
      {"an xterm that says 256", {{question, says256}}, true, Depth::Palette256},
      {"an xterm that answers for the palette's last entry",
       {{"\x1b]4;255;?\x1b\\", "\x1b]4;255;rgb:eeee/eeee/eeee\x1b\\"}}, true, Depth::Palette256},
      {"an xterm that says 256 and types ahead", {{question, says256 + "ab"}}, true, Depth::Palette256},
      {"a terminal that says it lacks the capability", {{question, "\x1bP0+r636f6c6f7273\x1b\\"}}, true,
       Depth::Ansi8},
      {"a terminal that answers only the device attributes", {}, true, Depth::Ansi8},
      {"a terminal that answers nothing", {}, false, Depth::Ansi8},
  };
  for (const Case& c : cases) {
    TempDir dir{"okquill-robust"};
    PtySession s;
    PtyOptions options = programIn(dir.path(), {"TERM=xterm"});
    options.answers = c.answers;
    options.emulatorReplies = c.emulatorReplies;
    const auto started = Clock::now();
    s.start(options);
    ASSERT_TRUE(s.waitForText("(C) Copyright 1995-1996")) << c.what << "\n" << s.screenText();
    std::fprintf(stderr, "note: %s: the first frame after %lld ms\n", c.what,
                 static_cast<long long>(
                     std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count()));
    const std::u32string typed = !c.answers.empty() && c.answers[0].second.ends_with("ab") ? U"ab" : U"";
    ASSERT_TRUE(typed.empty() ? waitForPrompt(s) : waitForField(s, typed)) << c.what << "\n" << s.screenText();
    std::vector<Span> spans = promptScreenSpans();
    spans.back().text = typed + std::u32string(12 - typed.size(), U' ');
    EXPECT_EQ(settled(s, [&](const PtySession& p) { return spanMismatches(p, spans, c.depth); }), "")
        << c.what << "\n" << s.screenText();
    // An answer that comes late, after the first frame, is dropped whole: nothing of it is typed.
    s.type(says256 + "\x1b[?1;2c" + "x");
    ASSERT_TRUE(waitForField(s, typed + U"x")) << c.what << "\n" << s.screenText();
    s.type(std::string(typed.size() + 1, '\x7f') + kKeyEnter);
    const ExitStatus status = s.waitExit(5s);
    ASSERT_TRUE(status.ended) << c.what;
    EXPECT_EQ(status.code, 0) << c.what;
    expectModesAsAtStart(s, c.what);
  }
}

// A terminal and a locale in ISO-8859-1, the locale made in the test's own directory (no root, no change to the
// system): é, ü and £ are typed as their Latin-1 bytes, stored as their CP437 codes (130 129 156) and shown
// as themselves, in Latin-1; the box, which Latin-1 lacks, comes from the terminal's line-drawing set.
TEST(Robustness, InALatin1LocaleTypedLettersAreStoredInCodePage437AndShownInLatin1) {
  TempDir locales{"okquill-locale"};
  const std::string make = "localedef -i de_DE -f ISO-8859-1 '" + (locales.path() / "de_DE.ISO-8859-1").string() +
                           "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(make.c_str()), 0) << "localedef could not make de_DE.ISO-8859-1 (Debian's locales)";
  TempDir dir{"okquill-robust"};
  writeMembers(dir.path() / "tools.zip", {{"TOOL.EXE", "MZ"}});
  PtySession s;
  PtyOptions options = programIn(dir.path(), {"LOCPATH=" + locales.path().string(), "LANG=de_DE.ISO-8859-1"});
  options.utf8 = false;
  s.start(options);
  ASSERT_TRUE(waitForPrompt(s)) << s.screenText();
  EXPECT_TRUE(shows(s, 6, 34, U"\u250c\u2500")) << s.screenText();
  s.type("tools.zip" + std::string(kKeyEnter));
  ASSERT_TRUE(waitForEditor(s)) << s.screenText();
  s.markOutput();
  s.type("\xe9\xfc\xa3");
  EXPECT_TRUE(s.waitForText(utf8(U"\u00e9\u00fc\u00a3"))) << s.screenText();
  EXPECT_NE(s.outputSinceMark().find("\xe9\xfc\xa3"), std::string::npos) << "not written in Latin-1";
  s.type(kKeyTab);
  ASSERT_TRUE(waitForClosingScreen(s)) << s.screenText();
  std::string error;
  const Members members = readMembers(dir.path() / "tools.zip", error);
  EXPECT_EQ(error, "");
  EXPECT_EQ(members, (Members{{"FILE_ID.DIZ", "\x82\x81\x9c\r\n"}, {"TOOL.EXE", "MZ"}}));
  s.sendSignal(SIGTERM);
  ASSERT_TRUE(s.waitExit(5s).ended);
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
// tmux sends only what changes, so the background in force may have been set by an earlier sequence,
// on an earlier row: the rows are given joined, and the search goes back to the last one that set it.
std::optional<Rgb> backgroundBefore(const std::string& rows, size_t at) {
  size_t escape = rows.rfind("\x1b[", at);
  std::string sgr;
  while (escape != std::string::npos) {
    sgr = rows.substr(escape + 2, rows.find('m', escape) - escape - 2);
    if (sgr.find("48;5;") != std::string::npos || escape == 0) break;
    escape = rows.rfind("\x1b[", escape - 1);
  }
  if (escape == std::string::npos) return std::nullopt;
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
  // The help bar's blocks: blanks on the help text's blue (tmux changes only the foreground between
  // them and the text, whose background is checked below).
  EXPECT_EQ(plain(rows[10]).find("         PRESS F1"), 0u) << rows[10];
  EXPECT_EQ(rows[10].find("         \x1b[38;5;"), 0u) << rows[10];
  EXPECT_NE(plain(rows[5]).find(" \u250c" + line + "\u2510 "), std::string::npos) << rows[5];
  EXPECT_NE(plain(rows[6]).find(" \u2502 O-K QUILL \u2502 "), std::string::npos) << rows[6];
  EXPECT_NE(plain(rows[7]).find(" \u2514" + line + "\u2518 "), std::string::npos) << rows[7];
  // The help text on the text screen's blue.
  std::string upToHelp;
  for (size_t r = 0; r < 10; ++r) upToHelp += rows[r];
  upToHelp += rows[10].substr(0, at);
  const std::optional<Rgb> background = backgroundBefore(upToHelp, upToHelp.size());
  ASSERT_TRUE(background.has_value()) << rows[10];
  EXPECT_LE(background->red + background->green, 48);
  EXPECT_NEAR(background->blue, 170, 24);

  ASSERT_EQ(tmux.run("send-keys Enter"), 0);
  ASSERT_TRUE(pollUntil([&] { return readFile(dir.path() / "status") == "0\n"; }, 5s))
      << "status: " << readFile(dir.path() / "status");
}


}  // namespace
}  // namespace okq::e2e
