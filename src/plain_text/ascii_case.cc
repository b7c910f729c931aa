/*
 * Folds a-z to A-Z byte by byte without consulting the locale, so conversion and comparison agree
 * on case.
 */
#include "plain_text/ascii_case.hh"

#include <algorithm>

namespace okq {
namespace {

constexpr char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::string asciiUpperCased(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), upper);
  return out;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  // The four-iterator form makes texts of different lengths unequal.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) { return upper(x) == upper(y); });
}

}  // namespace okq
