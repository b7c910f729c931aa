#include "flow/sequence.hh"

#include "console/ops.hh"
#include "screens/run_state.hh"
#include "screens/entry/archive_prompt.hh"
#include "screens/entry/description_editor.hh"
#include "screens/output/archiver_report.hh"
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

RunOutcome runProgram() {
  try {
    paintRegions();
    showTitleBanner();
    showHelpBar();
    askArchiveName();
    editDescription();
    // Two runs in one directory write the one FILE_ID.DIZ: from the file's
    // writing to the archiver's end, one run at a time.
    holdCurrentDirectory();
    writeDescriptionFile();
    runArchiver();
    releaseCurrentDirectory();
    showClosingScreen();
    // The closing screen follows a failed archiver too; the run is still a
    // failure, and the report on it says why and where the file is.
    if (runState().archiverFailed) endRun(kExitFailure);
    endRun(kExitOk);
  } catch (const RunEnd& end) {
    // However the run ended after the archiver, a failed or interrupted run
    // of it is told on the last screen, below what it shows.
    if (archiverReportDue()) showArchiverReport();
    return RunOutcome{end.status};
  }
}

}  // namespace okq
