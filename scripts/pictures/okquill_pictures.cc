// Three screens of a real run, for the README: the banner with the archive name
// being typed at the prompt, the description editor with three lines (one of
// them wrapped), and the finished closing screen.
//
// okquill runs in an 80x25 pseudo-terminal read back through libvterm, typed at
// with the bytes of real keys, and each screen is written as it stands there in
// the binary form of text-mode video memory: 80 x 25 pairs of a code page 437
// byte and an attribute byte (foreground, background and blink bit), which
// ansilove renders with the VGA font. A screen is taken while the blinking
// heading is visible, so that blinking text shows in the picture.
//
// Usage: okquill_pictures OUT_DIR (writes banner.bin, editor.bin, closing.bin).
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "console/cp437.hh"
#include "devices/terminal/terminal_colours.hh"
#include "e2e/pty_session.hh"
#include "temp_dir.hh"

namespace okq::e2e {
namespace {

namespace fs = std::filesystem;

constexpr int kRows = 25;
constexpr int kColumns = 80;
constexpr Duration kScreenTimeout = 30s;

// The text-screen colour whose palette entry the program asked for; the
// terminal's own colours are those the program sets as its base, 7 on 0.
int textScreenColour(const CellColor& colour, int byDefault) {
  if (colour.isDefault || colour.index < 0) return byDefault;
  for (int c = 0; c < 16; ++c) {
    if (terminalColour(ColourDepth::Palette256, c, 0).foreground == colour.index) return c;
  }
  throw std::runtime_error("palette entry " + std::to_string(colour.index) + " is no text-screen colour");
}

uint8_t glyph(const Cell& cell) {
  if (cell.text.empty()) return ' ';
  const std::optional<uint8_t> code = unicodeToCp437(cell.text.front());
  if (!code) throw std::runtime_error("a glyph on the screen has no code page 437 code");
  return *code;
}

void writeScreen(const PtySession& session, const fs::path& path) {
  std::string bytes;
  for (int row = 1; row <= kRows; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      const Cell cell = session.cell(row, column);
      int foreground = textScreenColour(cell.fg, 7);
      int background = textScreenColour(cell.bg, 0);
      if (cell.reverse) std::swap(foreground, background);
      bytes += static_cast<char>(glyph(cell));
      bytes += static_cast<char>(foreground | (background & 7) << 4 | (cell.blink ? 0x80 : 0));
    }
  }
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
  std::printf("%s\n", path.c_str());
}

void waitFor(PtySession& session, std::string_view text, std::string_view what) {
  if (!session.waitForText(text, kScreenTimeout)) {
    throw std::runtime_error("no " + std::string(what) + " (\"" + std::string(text) + "\") on the screen:\n" +
                             session.screenText());
  }
}

// Takes the screen once the blinking heading on row 1 is in its shown phase.
void takeScreen(PtySession& session, const fs::path& path) {
  const bool shown = session.waitFor(
      [](const PtySession& s) { return s.rowText(1).find("ZEPHYRA SOFTWARE") != std::string::npos; },
      kScreenTimeout);
  if (!shown) throw std::runtime_error("the heading never showed:\n" + session.screenText());
  writeScreen(session, path);
}

void run(const fs::path& out) {
  fs::create_directories(out);
  const testkit::TempDir work("okquill-pictures");
  PtySession session;
  // No tones while the pictures are taken: SDL's dummy driver plays to no device.
  session.start({.argv = {OKQ_BINARY},
                 .env = {"PATH=" + std::string(OKQ_BUILD_DIR) + ":/usr/bin:/bin", "SDL_AUDIODRIVER=dummy"},
                 .cwd = work.path().string()});

  waitFor(session, "Path & Name of FILE to Modify", "prompt");
  session.type("tools.zip");
  waitFor(session, "tools.zip", "archive name");
  takeScreen(session, out / "banner.bin");

  session.type(kKeyEnter);
  waitFor(session, "Enter Description to Add", "editor");
  session.type("TOOLS 1.0 - a handful of disk utilities");
  session.type(kKeyEnter);
  session.type("to copy, compare, find and tidy your files");
  session.type(" in one go.");
  session.type(kKeyEnter);
  session.type("Freeware.");
  waitFor(session, "Freeware.", "third line");
  takeScreen(session, out / "editor.bin");

  session.type(kKeyTab);
  waitFor(session, "555-555-0142", "closing message");
  takeScreen(session, out / "closing.bin");

  const ExitStatus status = session.waitExit(10s);
  if (!status.ended || status.code != 0) {
    throw std::runtime_error("the run did not end with status 0:\n" + session.screenText());
  }
}

}  // namespace
}  // namespace okq::e2e

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: okquill_pictures OUT_DIR\n");
    return 2;
  }
  try {
    okq::e2e::run(argv[1]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "okquill_pictures: %s\n", error.what());
    return 1;
  }
  return 0;
}
