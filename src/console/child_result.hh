// How a child program ended, as the console reports it to the screens.
#pragma once

#include <string>
#include <vector>

namespace okq {

// How a child program ended, or why it could not start.
struct ChildResult {
  enum class Outcome { Exited, Signalled, NoMemory, CannotStart };
  Outcome outcome = Outcome::Exited;
  int status = 0;  // exit status or signal number
  // The last lines it wrote to its standard error (see StderrTail).
  std::vector<std::string> stderrTail;
  // A termination signal (SIGTERM, SIGHUP, SIGINT) that came for the program
  // while the child ran and was passed on to it, or 0. The run then ends.
  int interruptedBy = 0;
};

}  // namespace okq
