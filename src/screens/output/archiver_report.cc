// The archiver's exit status is read as the project's PKZIP documents it
// (3: stored in the archive, but the file could not be removed); whether
// FILE_ID.DIZ reached the archive is otherwise told only from that status and
// from whether the file is still in the directory: the archive is never read.
#include "screens/output/archiver_report.hh"

#include <cstring>
#include <string>
#include <vector>

#include "console/cp437.hh"
#include "console/ops.hh"
#include "flow/run_state.hh"

namespace okq {
namespace {

// The POSIX shell's statuses for a command it could not find, and for one
// that a signal ended (128 + n).
constexpr int kShellNotFound = 127;
constexpr int kShellSignalBase = 128;
constexpr int kStoredNotRemoved = 3;

// The C library's description of a signal. The Windows C runtime has none,
// and no child there is ended by a signal: the number alone is said.
const char* signalDescription(int signal) {
#ifdef _WIN32
  (void)signal;
  return nullptr;
#else
  return strsignal(signal);
#endif
}

std::string signalName(int signal) {
  const char* description = signalDescription(signal);
  return "signal " + std::to_string(signal) + (description != nullptr ? " (" + std::string(description) + ")" : "");
}

std::vector<std::string> reasonLines(const RunState& state) {
  const ChildResult& result = state.archiverResult;
  const bool posixShell = !theConsole().shell().isDosShell();
  std::vector<std::string> lines;
  if (result.interruptedBy != 0) {
    lines.push_back("The run was interrupted by " + signalName(result.interruptedBy) + " while the archiver ran.");
  }
  const bool exited = result.outcome == ChildResult::Outcome::Exited;
  if (exited && result.status == kShellNotFound && posixShell) {
    lines.push_back("PKZIP was not found: no program of that name is on PATH.");
    return lines;
  }
  // Its own words first. A signal that ended it is said in our line; the
  // shell's own report of it (the signal's bare description) is dropped.
  lines.insert(lines.end(), result.stderrTail.begin(), result.stderrTail.end());
  int endedBy = 0;
  if (!exited) {
    endedBy = result.status;
  } else if (posixShell && result.status > kShellSignalBase) {
    endedBy = result.status - kShellSignalBase;
  }
  if (endedBy != 0) {
    const char* description = signalDescription(endedBy);
    if (!result.stderrTail.empty() && description != nullptr && lines.back() == description) lines.pop_back();
    lines.push_back("The archiver was ended by " + signalName(endedBy) + ".");
  } else if (result.status != 0 && result.stderrTail.empty()) {
    lines.push_back("The archiver said nothing; the command shell ended with exit status " +
                    std::to_string(result.status) + ".");
  }
  return lines;
}

std::string fileLine(const RunState& state) {
  const std::string archive = cp437ToUtf8(state.archiveName);
  const ChildResult& result = state.archiverResult;
  const bool exited = result.outcome == ChildResult::Outcome::Exited;
  if (state.descriptionLeft) {
    if (exited && result.status == kStoredNotRemoved) {
      return "FILE_ID.DIZ was added to " + archive + " but could not be removed; it is still in the current directory.";
    }
    if (exited && result.status == 0) {
      return "The archiver reported success, but FILE_ID.DIZ is still in the current directory.";
    }
    return "FILE_ID.DIZ was not added to " + archive + "; it is left in the current directory.";
  }
  if (exited && result.status == 0) return "FILE_ID.DIZ was added to " + archive + ".";
  return "FILE_ID.DIZ is no longer in the current directory; whether it reached " + archive + " is not known.";
}

}  // namespace

bool archiverReportDue() {
  const RunState& state = runState();
  return state.archiverRan && (state.archiverFailed || state.archiverResult.interruptedBy != 0);
}

std::string archiverReport() {
  const RunState& state = runState();
  std::string report;
  for (const std::string& line : reasonLines(state)) report += line + "\n";
  return report + fileLine(state);
}

}  // namespace okq
