#include "hosts/windows/wide_text_win32.hh"

#include "plain_text/utf8.hh"

namespace okq {
namespace {

// Text in a code page of the system's (the console's), for what is not UTF-8.
std::wstring decodeIn(UINT codePage, std::string_view bytes) {
  if (bytes.empty()) return {};
  const int size = static_cast<int>(bytes.size());
  const int length = MultiByteToWideChar(codePage, 0, bytes.data(), size, nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(codePage, 0, bytes.data(), size, wide.data(), length);
  return wide;
}

void appendUtf16(std::wstring& out, char32_t character) {
  if (character < 0x10000) {
    out += static_cast<wchar_t>(character);
    return;
  }
  character -= 0x10000;
  out += static_cast<wchar_t>(0xD800 + (character >> 10));
  out += static_cast<wchar_t>(0xDC00 + (character & 0x3FF));
}

// UTF-8 read by the program's own reader rather than by the system's, so
// that it is read by the same rule as on every other host: each item that is
// not UTF-8 becomes one U+FFFD.
std::wstring utf16Of(std::string_view utf8) {
  std::wstring wide;
  wide.reserve(utf8.size());
  readUtf8Items(utf8, [&](const Utf8Item& item) {
    if (item.kind == Utf8Item::Kind::kCharacter) {
      appendUtf16(wide, item.character);
    } else {
      wide += L'\xFFFD';
    }
  });
  return wide;
}

}  // namespace

std::wstring widen(const std::string& utf8) { return utf16Of(utf8); }

void writeText(HANDLE handle, std::string_view bytes) {
  DWORD mode = 0;
  DWORD written = 0;
  if (GetConsoleMode(handle, &mode)) {
    const std::wstring wide = utf16Of(bytes);
    WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
  } else {
    WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  }
}

std::wstring ConsoleText::decode(std::string_view bytes) {
  pending_.append(bytes);
  const std::string_view whole = pending_;
  const std::string_view complete = whole.substr(0, cutCharacterStart(whole));
  // A piece that is not all UTF-8, strictly, is in the console's output
  // code page.
  std::wstring wide;
  if (isUtf8(complete)) {
    wide = utf16Of(complete);
  } else {
    const UINT codePage = GetConsoleOutputCP();
    wide = decodeIn(codePage != 0 ? codePage : CP_OEMCP, complete);
  }
  pending_.erase(0, complete.size());
  return wide;
}

}  // namespace okq
