// What the console needs of the host besides the display: its clocks, its
// file system, a way to run a child program to its end, and the command
// shell that its environment names. Each entry point composes one (posix/,
// windows/) and gives it to the console beside the Device; the headless host
// of the tests keeps a virtual clock in its place.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "console/child_result.hh"
#include "console/host_files.hh"
#include "console/shell.hh"

namespace okq {

class Host {
 public:
  virtual ~Host() = default;

  // A monotonic clock for waits, and local wall time for the screens' clock;
  // a leap second reads as second 59.
  virtual int64_t monotonicMicros() = 0;
  virtual int64_t microsSinceMidnight() = 0;

  // The host's file system, for the console's text file.
  virtual HostFiles& files() = 0;

  // The command shell, as the environment of the process names it.
  virtual Shell shell() = 0;

  // Runs argv[0] (searched on PATH) to its end without a terminal, keeping
  // the tail of its standard error.
  virtual ChildResult runChild(const std::vector<std::string>& argv) = 0;

  // How a child that ran a line of the shell ended, in words that hold on
  // every host: the shell's own statuses for "not found" and "ended by a
  // signal" read as such, signals named.
  virtual ChildEnd describeEnd(const ChildResult& result, const Shell& shell) = 0;
};

// The host this program was built for.
std::unique_ptr<Host> newNativeHost();

}  // namespace okq
