// A console on the headless device, installed for one test, with the run
// state at its start values; and helpers to check cells against a layout.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "console/console.hh"
#include "console/headless_device.hh"
#include "console/ops.hh"
#include "flow/run_state.hh"

namespace okq::testing {

class HeadlessTest : public ::testing::Test {
 protected:
  HeadlessTest() { resetRunState(); }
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
    std::string out;
    for (int c = first; c <= last; ++c) out += static_cast<char>(cell(row, c).code);
    return out;
  }

  HeadlessDevice device;
  Console console{device, Shell{}};
  ConsoleInstall install{console};
};

// Every cell of row from first to last shows this code (when given), colour and blink.
::testing::AssertionResult cellsAre(const TextScreen& screen, int row, int first, int last, int foreground,
                                    int background, bool blink = false, int code = -1);

}  // namespace okq::testing
