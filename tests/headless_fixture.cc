/*
 * Compares screen cells with expected glyphs and colours, and sets up and runs child programs for
 * tests. cellsAre and rowIs walk the columns from left to right and stop at the first mismatch, so
 * a failure reports one cell, with what it shows and what was expected. The scratch directory
 * changes PATH for the whole process while it lives, so it must exist before a child that is to
 * find the scripted archiver starts.
 */
#include "headless_fixture.hh"

#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace okq::testkit {

::testing::AssertionResult cellsAre(const TextScreen& screen, int row, int first, int last, int foreground,
                                    int background, bool blink, int code) {
  for (int c = first; c <= last; ++c) {
    const Cell& cell = screen.cell(row, c);
    // A negative code leaves the glyph unchecked; colours and blink still count.
    if ((code >= 0 && cell.code != code) || cell.foreground != foreground || cell.background != background ||
        cell.blink != blink) {
      return ::testing::AssertionFailure()
             << "row " << row << " column " << c << ": code " << int(cell.code) << " colour " << int(cell.foreground)
             << " on " << int(cell.background) << (cell.blink ? " blinking" : "") << "; expected "
             << (code >= 0 ? "code " + std::to_string(code) + " " : "") << foreground << " on " << background
             << (blink ? " blinking" : "");
    }
  }
  return ::testing::AssertionSuccess();
}

namespace {

// PATH with a folder put first.
std::string pathWithFirst(const std::filesystem::path& folder) {
  const char* path = std::getenv("PATH");
  return folder.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin");
}

}  // namespace

// The base is constructed before path_, so the folder can be named here; path_ is destroyed first,
// so PATH is restored before the base's destructor runs.
ArchiverScratchDirectory::ArchiverScratchDirectory(const std::string& prefix)
    : ScratchDirectory(prefix), path_("PATH", pathWithFirst(*this / "bin").c_str()) {
  std::filesystem::create_directories(*this / "bin");
}

void ArchiverScratchDirectory::writeArchiver(const std::string& scriptBody) const {
  const auto file = *this / "bin" / "PKZIP";
  // The temporary stream is closed at the end of this statement, so the script is fully written
  // before anything can run it.
  std::ofstream(file) << "#!/bin/sh\n" << scriptBody;
  std::filesystem::permissions(file, std::filesystem::perms::owner_all);
}

std::string rowText(const TextScreen& screen, int row, int first, int last) {
  std::string out;
  for (int c = first; c <= last; ++c) out += static_cast<char>(screen.cell(row, c).code);
  return out;
}

ChildResult runHeadlessChild(const std::vector<std::string>& argv) {
  HeadlessDevice device;
  TextScreen screen;
  return device.host().runChild(argv, screen, device);
}

::testing::AssertionResult rowIs(const TextScreen& screen, int row, const std::vector<Span>& spans) {
  // The column where the next span must start: after a span 1 to 10 it is 11, so a gap or an
  // overlap fails.
  int next = 1;
  for (const Span& span : spans) {
    if (span.first != next) return ::testing::AssertionFailure() << "row " << row << ": layout gap at " << next;
    const int width = span.last - span.first + 1;
    if (span.glyphs.size() != 1 && static_cast<int>(span.glyphs.size()) != width) {
      return ::testing::AssertionFailure() << "row " << row << ": bad span at " << span.first;
    }
    for (int c = span.first; c <= span.last; ++c) {
      const Cell& cell = screen.cell(row, c);
      // Glyphs above 127 may be negative as char; the cast makes them comparable with the cell's
      // code.
      const auto code = static_cast<uint8_t>(span.glyphs.size() == 1 ? span.glyphs[0] : span.glyphs[c - span.first]);
      // Foreground 23 expects colour 7 (23 % 16) with blink on; 7 expects the same colour without
      // blink.
      const bool colourOk = span.foreground == kAnyForeground ||
                            (cell.foreground == span.foreground % 16 && cell.blink == (span.foreground >= 16));
      // With any foreground allowed, a blinking cell still fails.
      const bool blinkOk = span.foreground != kAnyForeground || !cell.blink;
      if (cell.code != code || !colourOk || !blinkOk || cell.background != span.background % 8) {
        return ::testing::AssertionFailure()
               << "row " << row << " column " << c << ": code " << int(cell.code) << " colour "
               << int(cell.foreground) << " on " << int(cell.background) << (cell.blink ? " blinking" : "")
               << "; expected code " << int(code) << " colour " << span.foreground << " on " << span.background;
      }
    }
    next = span.last + 1;
  }
  // Spans that stop short of the last column, or an empty list, fail here.
  if (next != kColumns + 1) return ::testing::AssertionFailure() << "row " << row << ": layout ends at " << next;
  return ::testing::AssertionSuccess();
}

}  // namespace okq::testkit
