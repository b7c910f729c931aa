// What the final screen says after an archiver run that failed or that a
// signal cut short: where FILE_ID.DIZ is, why, and the archiver's own last
// words. The lines are drawn on rows 20 to 24, blank in the closing screen and
// in the progress screen, so that nothing is printed below the last screen.
#pragma once

#include <string>
#include <vector>

namespace okq {

// The report's lines as CP437 text, in their order of need.
struct ArchiverReport {
  std::string fileLine;                    // what is true of FILE_ID.DIZ
  std::vector<std::string> causeLines;     // why: not found, a signal, the shell's status
  std::vector<std::string> archiverLines;  // its last lines of standard error, oldest first
};

// Whether the archiver run calls for the report.
bool archiverReportDue();

// The report, from the run state.
ArchiverReport archiverReport();

// The report laid out on at most `rows` rows of 80 columns, top to bottom:
// the file line whole (wrapped at a blank where it must), then the cause,
// then as many of the archiver's last lines as rows remain, the most recent
// last, each cut at 80 columns with "...".
std::vector<std::string> reportRows(const ArchiverReport& report, int rows);

// Draws the report in 4 on 7 from row 20 down to row 24, or to the last row
// the display shows when that is above it.
void showArchiverReport();

}  // namespace okq
