// nl_langinfo names the set, wcrtomb says what it has (glibc's wchar_t is
// UCS-4 in every locale, as curses' wide characters are), and iconv converts
// what is typed.
#include "devices/terminal/terminal_charset.hh"

#include <langinfo.h>

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstring>
#include <cwchar>

#include "console/cp437.hh"

namespace okq {
namespace {

// Only a character the set writes as one byte: in a multibyte set such as
// EUC-JP the box's lines are characters that many terminals draw two cells
// wide, which would break the screen's columns.
bool hasCharacter(char32_t character) {
  char bytes[MB_LEN_MAX];
  std::mbstate_t state{};
  return std::wcrtomb(bytes, static_cast<wchar_t>(character), &state) == 1;
}

// Whether the set has anything above ASCII: the C locale's has not.
bool beyondAscii(iconv_t convert) {
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    char in = static_cast<char>(byte);
    char out[8];
    char* from = &in;
    char* to = out;
    size_t inLeft = 1, outLeft = sizeof out;
    iconv(convert, nullptr, nullptr, nullptr, nullptr);
    if (iconv(convert, &from, &inLeft, &to, &outLeft) != static_cast<size_t>(-1)) return true;
  }
  return false;
}

}  // namespace

TerminalCharset::TerminalCharset() {
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  if (std::strcmp(codeset, "UTF-8") == 0) {
    glyphs_.set();
    return;
  }
  for (int code = 0; code < 256; ++code) {
    const char32_t glyph = cp437ToUnicode(static_cast<uint8_t>(code));
    if (glyph > 0x7E && hasCharacter(glyph)) glyphs_.set(static_cast<size_t>(code));
  }
  toUtf8_ = iconv_open("UTF-8", codeset);
  if (toUtf8_ != reinterpret_cast<iconv_t>(-1) && !beyondAscii(toUtf8_)) {
    iconv_close(toUtf8_);
    toUtf8_ = reinterpret_cast<iconv_t>(-1);
  }
  if (toUtf8_ != reinterpret_cast<iconv_t>(-1)) iconv(toUtf8_, nullptr, nullptr, nullptr, nullptr);
}

TerminalCharset::~TerminalCharset() {
  if (toUtf8_ != reinterpret_cast<iconv_t>(-1)) iconv_close(toUtf8_);
}

std::string TerminalCharset::typedAsUtf8(std::string_view bytes) {
  if (toUtf8_ == reinterpret_cast<iconv_t>(-1)) return std::string(bytes);
  std::string in = cut_ + std::string(bytes);
  cut_.clear();
  std::string out;
  char* from = in.data();
  size_t inLeft = in.size();
  char buffer[1024];
  while (inLeft > 0) {
    char* to = buffer;
    size_t outLeft = sizeof buffer;
    const size_t done = iconv(toUtf8_, &from, &inLeft, &to, &outLeft);
    out.append(buffer, static_cast<size_t>(to - buffer));
    if (done != static_cast<size_t>(-1) || errno == E2BIG) continue;
    if (errno == EINVAL) {
      cut_.assign(from, inLeft);  // the rest of the character comes with the next read
      break;
    }
    // EILSEQ: no character of the set starts here.
    ++from;
    --inLeft;
  }
  return out;
}

}  // namespace okq
