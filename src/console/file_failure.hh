// Why the host could not do what the console asked of its files, in kinds
// that hold on every host. Each host maps its own codes (errno values, Win32
// error codes) onto them, since those differ; the words the fatal report
// says for each are here, once.
#pragma once

#include <string_view>

namespace okq {

enum class FileFailure {
  // Something other than a regular file at the name (a link, a FIFO, a
  // device, a directory), or a cause that none of the others names.
  kAccessError,
  // The file, its directory or the file system may not be written.
  kAccessDenied,
  // A directory on the way to the name is not there (or is not a directory).
  kPathNotFound,
  // No room for what was written: the disk, a quota, the file-size limit.
  kDiskFull,
  // No descriptor or handle left, for the process or the system.
  kTooManyFiles,
  // A line written with no file open.
  kBadFileNumber,
};

// The fatal report's words for it, as DOS says them.
std::string_view fileFailureWords(FileFailure failure);

}  // namespace okq
