// The spine of the program: the start-up painting, the screens in their fixed
// order, and the end of the run.
#pragma once

namespace okq {

struct RunOutcome {
  int status = 0;
};

// Runs the whole program on the installed console.
RunOutcome runProgram();

// The start-up: arm F1, clear the screen, paint the title and work regions.
void paintRegions();

void showHelpBar();

}  // namespace okq
