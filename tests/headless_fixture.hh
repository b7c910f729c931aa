// A console on the headless device, installed for one test, with the run
// state at its start values and its tones recorded; and helpers to check
// cells against a layout.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "console/console.hh"
#include "console/console_install.hh"
#include "console/ops.hh"
#include "devices/headless/headless_device.hh"
#include "screens/run_state.hh"
#include "temp_dir.hh"

namespace okq::testkit {

// A sink for the console's tone channel that keeps every tone it is given, in
// order, and hands each on to the next sink when there is one (the square wave
// rendered into memory, the audio output), so that a test can read what was
// played as well as hear it.
class RecordingSink : public ToneSink {
 public:
  explicit RecordingSink(ToneSink* next = nullptr) : next_(next) {}

  void play(const Tone& tone) override {
    tones_.push_back(tone);
    if (next_ != nullptr) next_->play(tone);
  }

  void passTo(ToneSink* next) { next_ = next; }
  const std::vector<Tone>& tones() const { return tones_; }

 private:
  std::vector<Tone> tones_;
  ToneSink* next_ = nullptr;
};

// The text of a row's cells from column first to column last, as CP437 bytes.
std::string rowText(const TextScreen& screen, int row, int first = 1, int last = kColumns);

// Runs a child through the native host's supervisor, on the headless
// device's hand-over.
ChildResult runHeadlessChild(const std::vector<std::string>& argv);

class HeadlessTest : public ::testing::Test {
 protected:
  HeadlessTest() {
    resetRunState();
    console.tones().setSink(&recorded);
  }
  ~HeadlessTest() override { resetRunState(); }

  // Runs body to its end or to the end of the run; returns the exit status,
  // or -1 when body returned normally.
  template <typename Body>
  int runUntilEnd(Body body) {
    try {
      body();
    } catch (const RunEnd& end) {
      return end.status;
    }
    return -1;
  }

  const Cell& cell(int row, int column) const { return console.screen().cell(row, column); }

  // The text of a row's cells from column first to column last, as CP437 bytes.
  std::string text(int row, int first = 1, int last = kColumns) const {
    return rowText(console.screen(), row, first, last);
  }

  RecordingSink recorded;  // outlives the console that plays into it
  HeadlessDevice device;
  Console console{device.host(), device};
  ConsoleInstall install{console};
};

// Sets an environment variable for a scope (or removes it, given nullptr).
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) ::setenv(name, value, 1); else ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1); else ::unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A ScratchDirectory with a bin/ folder in it first on PATH, for a stand-in
// archiver; PATH is put back at the end.
class ArchiverScratchDirectory : public ScratchDirectory {
 public:
  explicit ArchiverScratchDirectory(const std::string& prefix);

  // Puts an executable shell script named PKZIP into bin/.
  void writeArchiver(const std::string& scriptBody) const;

 private:
  ScopedEnv path_;
};

// Every cell of row from first to last shows this code (when given), colour and blink.
::testing::AssertionResult cellsAre(const TextScreen& screen, int row, int first, int last, int foreground,
                                    int background, bool blink = false, int code = -1);

// A row's layout: spans from column 1 to 80, each checked cell by cell.
inline constexpr int kAnyForeground = -1;  // a blank shows only its background
// Cells first to last of a row: one glyph repeated or a text of that length,
// in a colour pair as the program sets it (a foreground of 16 or more blinks;
// a background of 8 or more shows as the colour 8 lower).
struct Span {
  int first;
  int last;
  std::string glyphs;
  int foreground;
  int background;
};

::testing::AssertionResult rowIs(const TextScreen& screen, int row, const std::vector<Span>& spans);

}  // namespace okq::testkit
