// Letter case as DOS has it, for both programs: only the ASCII letters a-z
// and A-Z have a case; every other byte (the letters of a code page, the
// bytes of UTF-8) is its own.
#pragma once

#include <string>
#include <string_view>

namespace okq {

constexpr bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The text with a-z turned into A-Z.
std::string asciiUpperCased(std::string_view text);

// Whether the two are the same text once a-z and A-Z are taken as one.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);

}  // namespace okq
