#include "console/file_failure.hh"

namespace okq {

std::string_view fileFailureWords(FileFailure failure) {
  switch (failure) {
    case FileFailure::kAccessError:
      return "Path/File access error";
    case FileFailure::kAccessDenied:
      return "Permission denied";
    case FileFailure::kPathNotFound:
      return "Path not found";
    case FileFailure::kDiskFull:
      return "Disk full";
    case FileFailure::kTooManyFiles:
      return "Too many files";
    case FileFailure::kBadFileNumber:
      return "Bad file number";
  }
  // A value that is no kind: the broadest words.
  return fileFailureWords(FileFailure::kAccessError);
}

}  // namespace okq
