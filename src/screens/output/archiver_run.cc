// The archiver run: the progress line on row 15, then PKZIP through the
// command shell with its move option. The archive name enters the command
// as one argument that the shell takes literally.
#include "screens/output/archiver_run.hh"

#include <algorithm>

#include "console/ops.hh"
#include "console/ticks.hh"
#include "screens/centring.hh"
#include "screens/run_state.hh"

namespace okq {

std::vector<std::string> archiverArguments(const std::string& archiveName) {
  return {"PKZIP", "-M", archiveName, "FILE_ID.DIZ"};
}

std::optional<std::string> archiverCommandFor(const std::string& archiveName) {
  return shellCommandLine(archiverArguments(archiveName));
}

void runArchiver() {
  RunState& state = runState();
  // A name the shell cannot take literally is never run as some other command.
  if (!archiverCommandFor(state.archiveName)) fatalError("Bad file name");
  const int progressLength = 22 + static_cast<int>(state.archiveName.size());

  setColor(0, 7);
  clearWindow();
  // A line too long for the row starts at column 1; the print rule wraps it.
  locate(15, std::max(1, centredColumn(progressLength)));
  printText("Adding ", kNoLineEnd);
  setColor(1, kKeep);
  printText("FILE_ID.DIZ ", kNoLineEnd);
  setColor(0, kKeep);
  printText("to ", kNoLineEnd);
  setColor(4, kKeep);
  printText(state.archiveName, kLineEnd);

  const ChildEnd result = runShellProgram(archiverArguments(state.archiveName));
  state.archiverRan = true;
  state.archiverResult = result;
  state.descriptionLeft = fileExists("FILE_ID.DIZ");
  // The archiver is relied on to move the file: one that leaves it has
  // failed, whatever its status says.
  state.archiverFailed = !result.exitedWith(0) || state.descriptionLeft;
  // A signal for the run waited for the archiver's end; now the run ends,
  // without the closing screen.
  if (result.interrupted()) endRun(result.interruptedStatus);
}

}  // namespace okq
