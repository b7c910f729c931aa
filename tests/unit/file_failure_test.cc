// The fatal report's words for each kind of file failure, the same on every
// host: the DOS messages the README lists, as they read before the hosts
// reported kinds.
#include "console/file_failure.hh"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

namespace okq {
namespace {

TEST(FileFailure, EachKindHasTheWordsOfTheFatalReport) {
  const std::pair<FileFailure, std::string_view> cases[] = {
      {FileFailure::kAccessError, "Path/File access error"},
      {FileFailure::kAccessDenied, "Permission denied"},
      {FileFailure::kPathNotFound, "Path not found"},
      {FileFailure::kDiskFull, "Disk full"},
      {FileFailure::kTooManyFiles, "Too many files"},
      {FileFailure::kBadFileNumber, "Bad file number"},
  };
  for (const auto& [failure, words] : cases) {
    SCOPED_TRACE(std::string(words));
    EXPECT_EQ(fileFailureWords(failure), words);
  }
}

}  // namespace
}  // namespace okq
