// The spine of the program: the start-up painting, the screens in their fixed
// order, and the end of the run.
#pragma once

#include <string>

namespace okq {

struct RunOutcome {
  int status = 0;
  // Lines for the terminal below the last screen, once it is restored.
  std::string notice;
};

// Runs the whole program on the installed console.
RunOutcome runProgram();

// The start-up: arm F1, clear the screen, paint the title and work regions.
void paintRegions();

void showHelpBar();

}  // namespace okq
