// The host on Windows: the performance counter and the local time, the file
// system of windows_files, children started by WindowsChild in a job, and
// COMSPEC or cmd.exe for the shell.
#pragma once

#include "console/host.hh"
#include "console/windows/windows_files.hh"

namespace okq {

class WindowsHost : public Host {
 public:
  int64_t monotonicMicros() override;
  int64_t microsSinceMidnight() override;
  HostFiles& files() override { return files_; }
  // The one COMSPEC names, which is a DOS-family shell here; without it,
  // cmd.exe in the system folder.
  Shell shell() override;
  // In child_supervisor_win32.cc.
  ChildResult runChild(const std::vector<std::string>& argv, TextScreen& screen, ChildHandover& terminal) override;
  // cmd.exe's statuses are its own; what ends a child for the run is a break
  // (named as SIGINT is) or the closing window (as SIGHUP).
  ChildEnd describeEnd(const ChildResult& result, const Shell& shell) override;

 private:
  WindowsFiles files_;
};

}  // namespace okq
