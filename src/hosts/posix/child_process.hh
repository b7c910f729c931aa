// One child program run to its end: started from PATH in a process group of
// its own, its standard input the null device (nothing it asks can be
// answered), its standard error through a pipe that the parent copies on and
// keeps the tail of. The child never touches the terminal itself, so keys
// typed meanwhile stay for the program, and a signal meant for the run
// reaches the child only when the program passes it on.
#pragma once

#include <sys/types.h>

#include <csignal>

#include <string>
#include <vector>

#include "console/child_result.hh"
#include "console/stderr_tail.hh"

namespace okq {

class ChildProcess {
 public:
  // Starts argv[0]; started() tells whether it runs.
  explicit ChildProcess(const std::vector<std::string>& argv);
  // A child still running is killed with its group and reaped.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  // Its process id, which is also its group's.
  pid_t pid() const { return pid_; }
  bool ended() const { return ended_; }

  // Waits up to timeoutMillis (-1: for ever) for the child to end, for its
  // standard error or for extraFd (-1: none) to become readable; once the
  // child has ended, a short while at most. What the
  // child wrote meanwhile is appended to copied and kept in the tail.
  void waitStep(int extraFd, int timeoutMillis, std::string& copied);

  // The signal to the child's whole process group, while any of it is left.
  void signalGroup(int signal);
  // Whether no process of the child's group is left (the child may have
  // ended before what it started).
  bool groupGone() const;

  // How it ended (or why it did not start), with the tail of its standard error.
  ChildResult result() const;

 private:
  void readStderr(std::string& copied);
  void reapIfEnded();

  pid_t pid_ = -1;
  int startError_ = 0;
  int stderrFd_ = -1;
  int exitFd_ = -1;  // a pidfd, readable once the child has ended; -1 where the kernel has none
  bool ended_ = false;
  int status_ = 0;
  StderrTail tail_;
};

}  // namespace okq
