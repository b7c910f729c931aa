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
  // What is true of FILE_ID.DIZ: the words before and after the archive's
  // name, the part of the line that gives way where the line is too long.
  std::string fileBefore;
  std::string archiveName;
  std::string fileAfter;
  std::vector<std::string> causeLines;     // why: not found, a signal, the shell's status
  std::vector<std::string> archiverLines;  // its last lines of standard error, oldest first

  std::string fileLine() const { return fileBefore + archiveName + fileAfter; }
};

// Whether the archiver run calls for the report.
bool archiverReportDue();

// The report, from the run state.
ArchiverReport archiverReport();

// The report fitted into `rows` rows of 80 columns, top to bottom, each line
// wrapped at a blank (at the row's end within a word longer than a row): the
// file line, whole where it leaves a row for the archiver's last line, else
// with the name shortened in its middle with "..." so that the file's own
// name stays; then the cause; then the archiver's last lines in the rows that
// remain, the most recent last, the oldest one shown cut with "..." where
// it needs more rows than are left.
std::vector<std::string> reportRows(const ArchiverReport& report, int rows);

// Draws the report in 4 on 7 from row 20 down to row 24, or to row 23 where
// the display shows no 25th row (its last row is then the shell's).
void showArchiverReport();

}  // namespace okq
