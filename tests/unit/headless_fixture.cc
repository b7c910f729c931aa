/*
 * Compares columns first to last of one screen row, both included, with the expected look and
 * stops at the first cell that differs, reporting its place and both sets of values.
 */
#include "headless_fixture.hh"

namespace okq::testing {

::testing::AssertionResult cellsAre(const TextScreen& screen, int row, int first, int last, int foreground,
                                    int background, bool blink, int code) {
  for (int c = first; c <= last; ++c) {
    const Cell& cell = screen.cell(row, c);
    // A negative code means that the character does not matter, so just colours and blink are
    // compared.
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

}  // namespace okq::testing
