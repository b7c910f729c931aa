/*
 * Makes the console's output files and checks whether names are taken.
 */
#include "hosts/web/web_files.hh"

#include <sys/stat.h>

#include "hosts/web/text_file.hh"

namespace okq {

std::unique_ptr<OutputFile> WebFiles::newOutputFile() { return newTextFile(); }

bool WebFiles::exists(const std::string& hostName) const {
  // lstat follows no link, so a dangling one counts as there.
  struct stat standing {};
  return ::lstat(hostName.c_str(), &standing) == 0;
}

}  // namespace okq
