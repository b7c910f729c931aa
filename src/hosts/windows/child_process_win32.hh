// One child program run to its end on Windows. A Windows program gets one
// command line, not a vector: argv[0] is the program, double-quoted, and the
// other arguments follow as they are, each after one blank. The one child
// here is the shell, whose "/C" argument is followed by a line that is a
// command line already; rebuilding it with quotes and escapes would change
// what it says.
//
// The child's input is the null device, so that keys typed while it runs stay
// in the console's buffer for the program; its output goes where the
// program's goes, and its standard error through a pipe that a thread of ours
// copies on as it comes and keeps the tail of. The child and whatever it
// starts run in a job object, so that none of them outlives the run.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "console/child_result.hh"

namespace okq {

class ChildProcess {
 public:
  // Starts argv[0]; started() tells whether it runs.
  explicit ChildProcess(const std::vector<std::string>& argv);
  // Whatever is left of the child's job is ended.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return process_ != nullptr; }

  // Waits up to timeoutMillis (INFINITE: for ever) for the child to end or
  // for wake (nullptr: nothing) to be set; whether the child has ended.
  bool wait(HANDLE wake, DWORD timeoutMillis);
  // Ends the child and everything it started.
  void terminate();

  // How it ended (or why it did not start), with the tail of its standard
  // error; the copying of that ends here, a short while at most after the
  // child's end.
  ChildResult result();

  struct StderrCopy;

 private:
  void startStderrCopy(HANDLE readEnd);
  void finishStderrCopy();

  HANDLE process_ = nullptr;
  HANDLE job_ = nullptr;
  ChildResult failure_;
  std::unique_ptr<StderrCopy> copy_;
  HANDLE copyThread_ = nullptr;
};

}  // namespace okq
