#include "flow/sequence.hh"

#include "console/cp437.hh"
#include "console/ops.hh"
#include "flow/run_state.hh"
#include "screens/entry/archive_prompt.hh"
#include "screens/entry/description_editor.hh"
#include "screens/output/archiver_run.hh"
#include "screens/output/closing_screen.hh"
#include "screens/output/description_file.hh"
#include "screens/title/title_banner.hh"

namespace okq {

void paintRegions() {
  trapKey(scan::kF1, redoLine);
  clearWindow();
  setTextWindow(1, 12);
  setColor(0, 11);
  clearWindow();
  setTextWindow(12, 25);
  setColor(0, 7);
  clearWindow();
}

void showHelpBar() {
  setTextWindow(11, 12);
  setColor(15, 1);
  locate(11, 10);
  printText("PRESS F1 TO RE-DO A LINE    ***    PRESS <TAB> TO END AND SAVE ", kLineEnd);
  setTextWindow(12, 24);
  setColor(0, 7);
  clearWindow();
}

namespace {

std::string leftBehindNotice() {
  // Short enough to stay on one row of 80 for names of up to 13 characters.
  return "FILE_ID.DIZ was not added to " + cp437ToUtf8(runState().archiveName) +
         "; it is left in the current directory.";
}

}  // namespace

RunOutcome runProgram() {
  try {
    paintRegions();
    showTitleBanner();
    showHelpBar();
    askArchiveName();
    editDescription();
    writeDescriptionFile();
    runArchiver();
    showClosingScreen();
    // The closing screen follows in every case; a failed archiver still
    // makes the run a failure, and the user is told where the file is.
    if (runState().archiverFailed) {
      theConsole().endRun(kExitFailure);
    }
    endRun(kExitOk);
  } catch (const RunEnd& end) {
    const bool failedArchiver = end.status == kExitFailure && runState().archiverFailed;
    return RunOutcome{end.status, failedArchiver ? leftBehindNotice() : std::string()};
  }
}

}  // namespace okq
