// The archiver's exit status is read as the project's PKZIP documents it
// (3: stored in the archive, but the file could not be removed); whether
// FILE_ID.DIZ reached the archive is otherwise told only from that status and
// from whether the file is still in the directory: the archive is never read.
#include "screens/output/archiver_report.hh"

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "console/ops.hh"
#include "screens/run_state.hh"

namespace okq {
namespace {

constexpr int kStoredNotRemoved = 3;
constexpr size_t kRowLength = 80;

// The causes the report tells, each with its words, in one table so that a
// host's own causes join as rows of it. "{}" stands for what ended the run,
// the archiver or the shell (a signal, a key), or for the shell's exit status.
enum class Cause {
  NotFound,
  ArchiverEnded,
  ShellEnded,
  FailedSaying,
  FailedSilently,
  SucceededButLeft,
  RunInterrupted,
};
struct CauseWords {
  Cause cause;
  std::string_view words;
};
constexpr CauseWords kCauseWords[] = {
    {Cause::NotFound, "PKZIP was not found: no program of that name is on PATH."},
    {Cause::ArchiverEnded, "The archiver was ended by {}."},
    {Cause::ShellEnded, "The command shell was ended by {} while the archiver ran."},
    {Cause::FailedSaying, "The archiver failed; the command shell ended with exit status {}."},
    {Cause::FailedSilently, "The archiver said nothing; the command shell ended with exit status {}."},
    {Cause::SucceededButLeft, "The archiver reported success (exit status 0) without moving it."},
    {Cause::RunInterrupted, "The run was interrupted by {} while the archiver ran."},
};
// Row n of the table is cause n: every cause has its words.
constexpr bool everyCauseInItsRow() {
  for (size_t i = 0; i < std::size(kCauseWords); ++i) {
    if (static_cast<size_t>(kCauseWords[i].cause) != i) return false;
  }
  return std::size(kCauseWords) == static_cast<size_t>(Cause::RunInterrupted) + 1;
}
static_assert(everyCauseInItsRow());

std::string causeLine(Cause cause, const std::string& detail = {}) {
  std::string line(kCauseWords[static_cast<size_t>(cause)].words);
  if (const size_t at = line.find("{}"); at != std::string::npos) line.replace(at, 2, detail);
  return screenText(line);  // a signal's words may be the locale's
}

// A line of at most a row: cut at 80 columns with "..." when longer.
std::string cutToRow(std::string line) {
  if (line.size() > kRowLength) line = line.substr(0, kRowLength - 3) + "...";
  return line;
}

// A control code would act on the screen rather than show: it shows as '?'.
std::string printable(std::string text) {
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < ' ') c = '?';
  }
  return text;
}

// The cause lines, and the archiver's own lines that are worth showing.
void fillReasons(const RunState& state, ArchiverReport& report) {
  const ChildEnd& result = state.archiverResult;
  // A signal for the run that is also what ended the shell or the archiver
  // is told once, as that end.
  if (result.interrupted() && !result.endedByInterruption) {
    report.causeLines.push_back(causeLine(Cause::RunInterrupted, result.interruptedBy));
  }
  std::vector<std::string> own = result.stderrTail;
  switch (result.kind) {
    case ChildEnd::Kind::NotFound:
      // The shell's own "not found" says no more than this line.
      report.causeLines.push_back(causeLine(Cause::NotFound));
      return;
    case ChildEnd::Kind::EndedBy:
      // The shell's own report of the signal (its bare description) is dropped.
      if (!own.empty() && !result.causeWords.empty() && own.back() == result.causeWords) own.pop_back();
      report.causeLines.push_back(causeLine(Cause::ArchiverEnded, result.cause));
      break;
    case ChildEnd::Kind::ShellEndedBy:
      report.causeLines.push_back(causeLine(Cause::ShellEnded, result.cause));
      break;
    case ChildEnd::Kind::Exited:
      if (result.status != 0) {
        report.causeLines.push_back(
            causeLine(own.empty() ? Cause::FailedSilently : Cause::FailedSaying, std::to_string(result.status)));
      } else if (state.descriptionLeft) {
        report.causeLines.push_back(causeLine(Cause::SucceededButLeft));
      }
      break;
  }
  for (const std::string& line : own) report.archiverLines.push_back(screenText(line));
}

std::string fileLine(const RunState& state) {
  const std::string archive = printable(state.archiveName);
  const ChildEnd& result = state.archiverResult;
  if (state.descriptionLeft) {
    if (result.exitedWith(kStoredNotRemoved)) {
      return "FILE_ID.DIZ was added to " + archive + " but could not be removed; it is still in the current directory.";
    }
    // The archiver's move is what is relied on: a success that left the file did not make it.
    if (result.exitedWith(0)) return "FILE_ID.DIZ was not moved into " + archive + "; it is still in the current directory.";
    return "FILE_ID.DIZ was not added to " + archive + "; it is left in the current directory.";
  }
  if (result.exitedWith(0)) return "FILE_ID.DIZ was added to " + archive + ".";
  return "FILE_ID.DIZ is no longer in the current directory; whether it reached " + archive + " is not known.";
}

// Where the file line must be broken: at its last blank within the row, else
// at the row's end.
size_t breakAt(const std::string& text) {
  const size_t columns = kRowLength;
  if (text.size() <= columns) return text.size();
  const size_t blank = text.rfind(' ', columns);
  return blank != std::string::npos && blank > 0 ? blank : columns;
}

}  // namespace

bool archiverReportDue() {
  const RunState& state = runState();
  return state.archiverRan && (state.archiverFailed || state.archiverResult.interrupted());
}

ArchiverReport archiverReport() {
  const RunState& state = runState();
  ArchiverReport report;
  report.fileLine = fileLine(state);
  fillReasons(state, report);
  return report;
}

std::vector<std::string> reportRows(const ArchiverReport& report, int rows) {
  std::vector<std::string> laidOut;
  // The file line is never cut: it takes every row it needs.
  for (std::string rest = report.fileLine; !rest.empty();) {
    const size_t cut = breakAt(rest);
    laidOut.push_back(rest.substr(0, cut));
    rest.erase(0, cut < rest.size() && rest[cut] == ' ' ? cut + 1 : cut);
  }
  for (const std::string& line : report.causeLines) {
    if (static_cast<int>(laidOut.size()) < rows) laidOut.push_back(cutToRow(line));
  }
  const size_t room = static_cast<size_t>(std::max(0, rows - static_cast<int>(laidOut.size())));
  const size_t shown = std::min(room, report.archiverLines.size());
  for (size_t i = report.archiverLines.size() - shown; i < report.archiverLines.size(); ++i) {
    laidOut.push_back(cutToRow(report.archiverLines[i]));
  }
  return laidOut;
}

void showArchiverReport() {
  // Row 25 stays blank; so does row 24 where it is the display's last row:
  // the cursor goes there at the end, and a last row with text would scroll.
  const int lastRow = rowsShown() > 24 ? 24 : 23;
  setTextWindow(20, lastRow);
  setColor(4, 7);
  int row = 20;
  for (const std::string& text : reportRows(archiverReport(), lastRow - 19)) {
    locate(row++, 1);
    printText(text, kNoLineEnd);
  }
}

}  // namespace okq
