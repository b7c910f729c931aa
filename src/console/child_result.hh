// How a child program ended: as the host reports it (ChildResult), and as the
// screens are told it (ChildEnd).
#pragma once

#include <string>
#include <vector>

namespace okq {

// How a child program ended, or why it could not start, in the host's terms.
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

// How a child that the command shell ran ended, in words that hold on every
// host.
struct ChildEnd {
  enum class Kind {
    Exited,        // with status
    EndedBy,       // the program that the shell ran was ended by a named cause (a signal), as the shell tells
    ShellEndedBy,  // the command shell itself was ended so
    NotFound       // the shell found no program of that name
  };
  Kind kind = Kind::Exited;
  int status = 0;  // the exit status, for Exited
  // What ended it, named ("signal 9 (Killed)", or as the run's interruption
  // is where that is what ended it), and the bare words a shell prints for
  // it ("Killed"; empty where there are none), for EndedBy and ShellEndedBy.
  std::string cause;
  std::string causeWords;
  // The last lines it wrote to its standard error.
  std::vector<std::string> stderrTail;
  // What came for the whole run while the child ran, named ("Ctrl+C",
  // "signal 15 (Terminated)"; empty: nothing), and the run's exit status for
  // it. The run then ends.
  std::string interruptedBy;
  int interruptedStatus = 0;
  // Whether the run's interruption is also what ended the child.
  bool endedByInterruption = false;

  bool exitedWith(int exitStatus) const { return kind == Kind::Exited && status == exitStatus; }
  bool interrupted() const { return !interruptedBy.empty(); }
};

// A signal as the reports name it: "signal 2 (Interrupt)", or "signal 2"
// without words for it.
inline std::string namedSignal(int number, const std::string& words) {
  return "signal " + std::to_string(number) + (words.empty() ? std::string() : " (" + words + ")");
}

}  // namespace okq
