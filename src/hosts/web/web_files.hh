// The page's file system for the console: its text file (text_file.hh) in
// the page's memory, and whether a name is taken. No hold of the directory:
// the page runs one run at a time. Plain C++, so that the tests run it
// natively.
#pragma once

#include "console/host_files.hh"

namespace okq {

class WebFiles : public HostFiles {
 public:
  std::unique_ptr<OutputFile> newOutputFile() override;
  bool exists(const std::string& hostName) const override;
};

}  // namespace okq
