/*
 * Turns UTF-8 into UTF-16 by measuring first, then converting.
 */
#include "console/windows/wide_text_win32.hh"

#include <windows.h>

namespace okq {

std::wstring widen(const std::string& utf8) {
  // MultiByteToWideChar fails on a zero length, so empty text returns early.
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
  return wide;
}

}  // namespace okq
