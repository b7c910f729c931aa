// The host on Windows: the performance counter and the local time, the file
// system (the safe text file, whether a name is taken, where a reparse point
// counts and is not followed, and the current directory's hold against
// other runs, in windows_files.cc), children started by ChildProcess in a
// job, and COMSPEC or cmd.exe for the shell.
#pragma once

#include <optional>
#include <string>

#include "console/host.hh"
#include "console/host_files.hh"
#include "hosts/windows/console_control.hh"

namespace okq {

class WindowsFiles : public HostFiles {
 public:
  std::unique_ptr<OutputFile> newOutputFile() override;
  bool exists(const std::string& hostName) const override;
  // Waits for the current directory's mutex for as long as another run owns
  // it. A break does not end the wait (it has no signal to be told by); a
  // closing window ends the process, which Windows does after its grace.
  HoldResult tryHoldCurrentDirectory() override;

  // The name of the current directory's mutex; empty when the directory
  // cannot be looked at.
  static std::wstring currentDirectoryHoldName();
};

class WindowsHost : public Host {
 public:
  int64_t monotonicMicros() override;
  int64_t microsSinceMidnight() override;
  HostFiles& files() override { return files_; }
  // The console control handler, set the first time they are asked for.
  RunEvents& runEvents() override;
  // The one COMSPEC names, which is a DOS-family shell here; without it,
  // cmd.exe in the system folder.
  Shell shell() override;
  // In child_supervisor_win32.cc.
  ChildResult runChild(const std::vector<std::string>& argv, TextScreen& screen, ChildHandover& terminal) override;
  // cmd.exe's statuses are its own; what ends a child for the run is a break
  // (named as SIGINT is) or the closing window (as SIGHUP).
  // A status is only a status; the device reports only the signals named.
  EndReading endReading(const Shell& shell) override;

 private:
  WindowsFiles files_;
  std::optional<console_control::Events> events_;
};

}  // namespace okq
