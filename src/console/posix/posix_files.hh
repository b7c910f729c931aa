// The host's file system on POSIX: the safe text file, lstat, and the
// current directory's lock.
#pragma once

#include "console/host_files.hh"

namespace okq {

class PosixFiles : public HostFiles {
 public:
  std::unique_ptr<OutputFile> newOutputFile() override;
  bool exists(const std::string& hostName) const override;
  HoldResult holdCurrentDirectory() override;
};

}  // namespace okq
