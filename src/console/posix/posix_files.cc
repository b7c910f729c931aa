/*
 * Makes the text file object and looks names up with lstat, so a link whose target is gone still
 * exists.
 */
#include "console/posix/posix_files.hh"

#include <sys/stat.h>

#include "console/posix/text_file.hh"

namespace okq {

std::unique_ptr<OutputFile> PosixFiles::newOutputFile() { return std::make_unique<TextFile>(); }

bool PosixFiles::exists(const std::string& hostName) const {
  struct stat info {};
  return lstat(hostName.c_str(), &info) == 0;
}

}  // namespace okq
