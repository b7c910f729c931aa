// The archiver's exit status is read as the project's PKZIP documents it
// (3: stored in the archive, but the file could not be removed); whether
// FILE_ID.DIZ reached the archive is otherwise told only from that status and
// from whether the file is still in the directory: the archive is never read.
#include "screens/output/archiver_report.hh"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/ops.hh"
#include "screens/run_state.hh"

namespace okq {
namespace {

constexpr int kStoredNotRemoved = 3;
constexpr size_t kRowLength = 80;
constexpr std::string_view kLeftOut = "...";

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

void fillFileLine(const RunState& state, ArchiverReport& report) {
  report.archiveName = printable(state.archiveName);
  const ChildEnd& result = state.archiverResult;
  const auto words = [&report](std::string before, std::string after) {
    report.fileBefore = std::move(before);
    report.fileAfter = std::move(after);
  };
  if (state.descriptionLeft) {
    if (result.exitedWith(kStoredNotRemoved)) {
      return words("FILE_ID.DIZ was added to ", " but could not be removed; it is still in the current directory.");
    }
    // The archiver's move is what is relied on: a success that left the file did not make it.
    if (result.exitedWith(0)) return words("FILE_ID.DIZ was not moved into ", "; it is still in the current directory.");
    return words("FILE_ID.DIZ was not added to ", "; it is left in the current directory.");
  }
  if (result.exitedWith(0)) return words("FILE_ID.DIZ was added to ", ".");
  words("FILE_ID.DIZ is no longer in the current directory; whether it reached ", " is not known.");
}

// Whether the word after the blanks at `blank` fits in a row of its own.
bool nextWordFitsARow(std::string_view line, size_t blank) {
  const size_t start = line.find_first_not_of(' ', blank);
  if (start == std::string_view::npos) return true;
  const size_t end = std::min(line.size(), line.find(' ', start));
  return end - start <= kRowLength;
}

// A line in rows of 80 columns: each row broken at its last blank, the blanks
// there dropped, or at the row's end where it has none. A word longer than a
// row (a long path, say) starts where it stands and is broken at the row's
// end, rather than moved on to a row that it cannot fit either.
std::vector<std::string> wrapped(std::string_view line) {
  std::vector<std::string> rows;
  while (line.size() > kRowLength) {
    size_t end = kRowLength;   // the row's end
    size_t next = kRowLength;  // the next row's start
    const size_t blank = line.rfind(' ', kRowLength);
    if (blank != std::string_view::npos && nextWordFitsARow(line, blank)) {
      const size_t lastOfRow = line.find_last_not_of(' ', blank);
      if (lastOfRow != std::string_view::npos) {
        end = lastOfRow + 1;
        next = blank;
      }
    }
    rows.emplace_back(line.substr(0, end));
    line.remove_prefix(next);
    line.remove_prefix(std::min(line.size(), line.find_first_not_of(' ')));
  }
  if (!line.empty() || rows.empty()) rows.emplace_back(line);
  return rows;
}

// The first `count` rows, the last of them ending in "..." where rows are
// left out.
std::vector<std::string> firstRows(std::vector<std::string> rows, size_t count) {
  if (rows.size() <= count) return rows;
  rows.resize(count);
  if (count > 0) {
    std::string& last = rows.back();
    last.resize(std::min(last.size(), kRowLength - kLeftOut.size()));
    last += kLeftOut;
  }
  return rows;
}

// The name in `keep` of its characters with "..." in their middle: its own
// name, from its last separator on, whole where that fits, else the ends of both.
std::string shortenedName(const std::string& name, size_t keep) {
  const size_t separator = name.find_last_of("/\\:");
  const size_t ownLength = separator == std::string::npos ? name.size() : name.size() - separator;
  const size_t tail = ownLength <= keep ? ownLength : keep / 2;
  return name.substr(0, keep - tail) + std::string(kLeftOut) + name.substr(name.size() - tail);
}

// The file line in at most `room` rows: whole, else with as much of the name
// as lets it fit; nothing where not even "..." for all of the name does.
std::optional<std::vector<std::string>> fileRowsWithin(const ArchiverReport& report, size_t room) {
  std::vector<std::string> rows = wrapped(report.fileLine());
  const std::string& name = report.archiveName;
  for (size_t keep = name.size() - std::min(name.size(), kLeftOut.size() + 1); rows.size() > room; --keep) {
    rows = wrapped(report.fileBefore + shortenedName(name, keep) + report.fileAfter);
    if (rows.size() <= room) break;
    if (keep == 0) return std::nullopt;
  }
  return rows;
}

}  // namespace

bool archiverReportDue() {
  const RunState& state = runState();
  return state.archiverRan && (state.archiverFailed || state.archiverResult.interrupted());
}

ArchiverReport archiverReport() {
  const RunState& state = runState();
  ArchiverReport report;
  fillFileLine(state, report);
  fillReasons(state, report);
  return report;
}

std::vector<std::string> reportRows(const ArchiverReport& report, int rows) {
  const size_t total = static_cast<size_t>(std::max(0, rows));
  if (total == 0) return {};
  std::vector<std::string> causes;
  for (const std::string& line : report.causeLines) {
    for (std::string& row : wrapped(line)) causes.push_back(std::move(row));
  }
  causes = firstRows(std::move(causes), total - 1);  // the file line has a row at least
  const size_t room = total - causes.size();
  // One row stays for the archiver's last line where it said anything.
  const size_t keptForArchiver = report.archiverLines.empty() || room < 2 ? 0 : 1;
  std::optional<std::vector<std::string>> file = fileRowsWithin(report, room - keptForArchiver);
  if (!file && keptForArchiver > 0) file = fileRowsWithin(report, room);
  std::vector<std::string> laidOut = file ? std::move(*file) : firstRows(wrapped(report.fileLine()), room);
  laidOut.insert(laidOut.end(), causes.begin(), causes.end());

  // The archiver's lines from the most recent back, each whole while it
  // fits; the oldest one shown takes the rows left, cut where it needs more.
  size_t left = total - laidOut.size();
  std::vector<std::vector<std::string>> shown;  // the most recent first
  for (auto line = report.archiverLines.rbegin(); line != report.archiverLines.rend() && left > 0; ++line) {
    shown.push_back(firstRows(wrapped(*line), left));
    left -= shown.back().size();
  }
  for (auto line = shown.rbegin(); line != shown.rend(); ++line) laidOut.insert(laidOut.end(), line->begin(), line->end());
  return laidOut;
}

void showArchiverReport() {
  // Row 25 stays blank; so does row 24 where it is the display's last row:
  // the cursor goes there at the end, and a last row with text would scroll.
  const int lastRow = rowsShown() > 24 ? 24 : 23;
  setTextWindow(20, lastRow);
  setColor(4, 7);
  int row = 20;
  // Fitted into the window's rows, so that every row located is inside it.
  for (const std::string& text : reportRows(archiverReport(), lastRow - 19)) {
    locate(row++, 1);
    printText(text, kNoLineEnd);
  }
}

}  // namespace okq
