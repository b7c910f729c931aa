// The prompt runs in the work window (rows 12 to 24), which the help bar left
// cleared in 0 on 7; it leaves that window, the colour 5 on 7 and the name on
// row 12 for the description editor. The line input does all the parsing, so
// the answer is exactly the one string item of the typed line; the only name
// refused is one the command shell has no literal form for.
#include "screens/entry/archive_prompt.hh"

#include <string>
#include <string_view>

#include "console/ops.hh"
#include "screens/centring.hh"
#include "screens/run_state.hh"

namespace okq {
namespace {

void showName(std::string_view name) {
  if (name.size() < 79) {
    locate(12, centredColumn(name.size()));
    printText(name, kLineEnd);
    return;
  }
  // Centring would start left of column 1: show what row 12 holds from its
  // first column. A full row takes no line end, so the cursor stays on row 12
  // and row 13 (the editor's) is never touched.
  const std::string_view shown = name.substr(0, 80);
  locate(12, 1);
  printText(shown, shown.size() < 80 ? kLineEnd : kNoLineEnd);
}

}  // namespace

void askArchiveName() {
  constexpr std::string_view prompt = "Path & Name of FILE to Modify [C:\\FILE\\FILENAME.ZIP]";
  locate(15, centredColumn(prompt.size()));
  printText(prompt, kLineEnd);

  setColor(0, 11);
  locate(16, 36);
  printText("            ", kLineEnd);

  locate(16, 36);
  const std::string answer = readLine();
  if (answer.empty()) endRun(kExitOk);

  RunState& state = runState();
  state.archiveName = dosUpperCase(answer);
  // A name the command shell could never be given ends the run here, before
  // a description is typed or an earlier FILE_ID.DIZ is written over.
  if (shellRefusesName(state.archiveName)) fatalError("Bad file name");

  setColor(5, 7);
  clearWindow();
  showName(state.archiveName);
}

}  // namespace okq
