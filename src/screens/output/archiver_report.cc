// The archiver's exit status is read as the project's PKZIP documents it
// (3: stored in the archive, but the file could not be removed); whether
// FILE_ID.DIZ reached the archive is otherwise told only from that status and
// from whether the file is still in the directory: the archive is never read.
#include "screens/output/archiver_report.hh"

#include <string>
#include <vector>

#include "console/ops.hh"
#include "screens/run_state.hh"

namespace okq {
namespace {

constexpr int kStoredNotRemoved = 3;

std::vector<std::string> reasonLines(const RunState& state) {
  const ChildEnd& result = state.archiverResult;
  std::vector<std::string> lines;
  if (result.interrupted()) {
    lines.push_back("The run was interrupted by " + result.interruptedBy + " while the archiver ran.");
  }
  if (result.kind == ChildEnd::Kind::NotFound) {
    lines.push_back("PKZIP was not found: no program of that name is on PATH.");
    return lines;
  }
  // Its own words first. A signal that ended it is said in our line; the
  // shell's own report of it (the signal's bare description) is dropped.
  lines.insert(lines.end(), result.stderrTail.begin(), result.stderrTail.end());
  if (result.kind == ChildEnd::Kind::EndedBy) {
    if (!result.stderrTail.empty() && !result.causeWords.empty() && lines.back() == result.causeWords) {
      lines.pop_back();
    }
    lines.push_back("The archiver was ended by " + result.cause + ".");
  } else if (result.status != 0 && result.stderrTail.empty()) {
    lines.push_back("The archiver said nothing; the command shell ended with exit status " +
                    std::to_string(result.status) + ".");
  }
  return lines;
}

std::string fileLine(const RunState& state) {
  const std::string archive = hostText(state.archiveName);
  const ChildEnd& result = state.archiverResult;
  if (state.descriptionLeft) {
    if (result.exitedWith(kStoredNotRemoved)) {
      return "FILE_ID.DIZ was added to " + archive + " but could not be removed; it is still in the current directory.";
    }
    if (result.exitedWith(0)) {
      return "The archiver reported success, but FILE_ID.DIZ is still in the current directory.";
    }
    return "FILE_ID.DIZ was not added to " + archive + "; it is left in the current directory.";
  }
  if (result.exitedWith(0)) return "FILE_ID.DIZ was added to " + archive + ".";
  return "FILE_ID.DIZ is no longer in the current directory; whether it reached " + archive + " is not known.";
}

}  // namespace

bool archiverReportDue() {
  const RunState& state = runState();
  return state.archiverRan && (state.archiverFailed || state.archiverResult.interrupted());
}

std::string archiverReport() {
  const RunState& state = runState();
  std::string report;
  for (const std::string& line : reasonLines(state)) report += line + "\n";
  return report + fileLine(state);
}

}  // namespace okq
