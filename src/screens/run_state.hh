// The run state: what passes from one screen to the next. One global for the
// whole run, all empty or zero at start.
#pragma once

#include <array>
#include <string>

#include "console/child_result.hh"

namespace okq {

struct RunState {
  std::string archiveName;
  std::array<std::string, 11> descriptionLines;  // slot 0 is never used
  std::string lineBuffer;
  int currentRow = 0;
  int lineCount = 0;
  int fieldColumn = 0;
  // The archiver run, for the lines after the end of the run: how the shell
  // ended and what the archiver said last, whether a signal for the run came
  // meanwhile, and whether FILE_ID.DIZ was still in the current directory
  // after it.
  bool archiverRan = false;
  ChildEnd archiverResult;
  bool descriptionLeft = false;
  // Set when the shell reports that the archiver failed or was not found,
  // or when FILE_ID.DIZ is still there after it: the run then ends with
  // status 1 and says why and where the file is.
  bool archiverFailed = false;
};

RunState& runState();

// Back to the start values (for tests; a run starts with them).
void resetRunState();

}  // namespace okq
