// The host's file system on Windows: the safe text file, whether a name is
// taken (a reparse point counts and is not followed), and the current
// directory's hold against other runs.
#pragma once

#include <string>

#include "console/host_files.hh"

namespace okq {

class WindowsFiles : public HostFiles {
 public:
  std::unique_ptr<OutputFile> newOutputFile() override;
  bool exists(const std::string& hostName) const override;
  // Waits for the current directory's mutex for as long as another run owns
  // it. A break does not end the wait (it has no signal to be told by); a
  // closing window ends the process, which Windows does after its grace.
  HoldResult holdCurrentDirectory() override;

  // The name of the current directory's mutex; empty when the directory
  // cannot be looked at.
  static std::wstring currentDirectoryHoldName();
};

}  // namespace okq
