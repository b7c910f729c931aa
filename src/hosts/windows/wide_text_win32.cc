/*
 * Turns UTF-8 into the UTF-16 that Win32 takes, with decodeIn under every conversion. A child's
 * output comes in pieces, so ConsoleText holds back a character cut at the end of one and puts it
 * before the next.
 */
#include "hosts/windows/wide_text_win32.hh"

namespace okq {
namespace {

std::wstring decodeIn(UINT codePage, DWORD flags, std::string_view bytes) {
  if (bytes.empty()) return {};
  const int size = static_cast<int>(bytes.size());
  // Measures only. Zero also means bytes refused under MB_ERR_INVALID_CHARS, so an empty result
  // from non-empty input tells the caller of failure.
  const int length = MultiByteToWideChar(codePage, flags, bytes.data(), size, nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(codePage, flags, bytes.data(), size, wide.data(), length);
  return wide;
}

// Where a UTF-8 character that the end cuts short starts, or the size.
size_t cutCharacterStart(std::string_view bytes) {
  for (size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
    const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
    if (byte < 0x80) break;
    if (byte < 0xC0) continue;  // a continuation byte
    const size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
    // E2 82 at the end gives length 3 at back 2, so the cut is two bytes before the end; C3 A9 is
    // whole and nothing is held back.
    return length > back ? bytes.size() - back : bytes.size();
  }
  return bytes.size();
}

}  // namespace

std::wstring widen(const std::string& utf8) { return decodeIn(CP_UTF8, 0, utf8); }

void writeText(HANDLE handle, std::string_view bytes) {
  DWORD mode = 0;
  DWORD written = 0;
  if (GetConsoleMode(handle, &mode)) {
    const std::wstring wide = decodeIn(CP_UTF8, 0, bytes);
    WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
  } else {
    WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  }
}

std::wstring ConsoleText::decode(std::string_view bytes) {
  pending_.append(bytes);
  const std::string_view whole = pending_;
  const std::string_view complete = whole.substr(0, cutCharacterStart(whole));
  std::wstring wide = decodeIn(CP_UTF8, MB_ERR_INVALID_CHARS, complete);
  // One invalid byte sends the whole piece to the code page, not just that byte.
  if (wide.empty() && !complete.empty()) {
    const UINT codePage = GetConsoleOutputCP();
    wide = decodeIn(codePage != 0 ? codePage : CP_OEMCP, 0, complete);
  }
  // Erased only after decoding, since complete is a view into pending_.
  pending_.erase(0, complete.size());
  return wide;
}

}  // namespace okq
