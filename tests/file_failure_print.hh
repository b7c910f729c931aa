// A file failure in a test's report in the words of the fatal report, not as
// the bytes of an enum.
#pragma once

#include <ostream>

#include "console/file_failure.hh"

namespace okq {

inline void PrintTo(FileFailure failure, std::ostream* out) { *out << fileFailureWords(failure); }

}  // namespace okq
