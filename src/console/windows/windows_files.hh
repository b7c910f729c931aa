// The host's file system on Windows: the safe text file, and whether a name
// is taken (a reparse point counts and is not followed).
#pragma once

#include "console/host_files.hh"

namespace okq {

class WindowsFiles : public HostFiles {
 public:
  std::unique_ptr<OutputFile> newOutputFile() override;
  bool exists(const std::string& hostName) const override;
};

}  // namespace okq
