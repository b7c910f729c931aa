// The page's file system for the console: the description file written with
// plain reads and writes in the page's memory (nothing there to clone, sync
// or lock), put in place whole by a rename, with the permission bits the
// umask gives a new file. Plain C++ on stdio, so that the
// tests run it natively.
#pragma once

#include "console/host_files.hh"

namespace okq {

class PageFiles : public HostFiles {
 public:
  std::unique_ptr<OutputFile> newOutputFile() override;
  bool exists(const std::string& hostName) const override;
};

}  // namespace okq
