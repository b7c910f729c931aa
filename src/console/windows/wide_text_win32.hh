// Text handed to Win32 calls: the program's host encoding is UTF-8 (as on
// Linux), Windows takes UTF-16.
#pragma once

#include <string>

namespace okq {

// Invalid UTF-8 becomes U+FFFD, which no file name or command line accepts.
std::wstring widen(const std::string& utf8);

}  // namespace okq
