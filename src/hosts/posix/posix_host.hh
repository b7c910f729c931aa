// The host on POSIX: clock_gettime's clocks, the file system (the safe text
// file, lstat and the current directory's lock, in posix_files.cc), children
// started by ChildProcess and supervised against the run's signals
// (hosts/posix/run_signals.hh, whose handlers this host installs), and
// COMSPEC or /bin/sh for the shell.
#pragma once

#include <optional>

#include "console/host.hh"
#include "console/host_files.hh"
#include "hosts/posix/run_signals.hh"

namespace okq {

class PosixFiles : public HostFiles {
 public:
  std::unique_ptr<OutputFile> newOutputFile() override;
  bool exists(const std::string& hostName) const override;
  HoldResult tryHoldCurrentDirectory() override;
};

class PosixHost : public Host {
 public:
  // The grace is longer only in tests, where it shows which path ended a
  // child.
  explicit PosixHost(int64_t childGraceMicros = kChildGraceMicros) : childGraceMicros_(childGraceMicros) {}

  int64_t monotonicMicros() override;
  int64_t microsSinceMidnight() override;
  HostFiles& files() override { return files_; }
  RunEvents& runEvents() override;
  // The one COMSPEC names, else /bin/sh.
  Shell shell() override;
  // In child_supervisor.cc.
  ChildResult runChild(const std::vector<std::string>& argv, TextScreen& screen, ChildHandover& terminal) override;
  // Through /bin/sh, 127 is a command it could not find and 128 + n one
  // that signal n ended; a signal is named as strsignal names it.
  EndReading endReading(const Shell& shell) override;

 private:
  int64_t childGraceMicros_;
  PosixFiles files_;
  std::optional<RunSignals> signals_;
};

}  // namespace okq
