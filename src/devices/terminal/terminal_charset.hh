// The locale's character set at the terminal: what is typed comes in it, and
// what is shown goes out in it. Under UTF-8 typed bytes go to the key decoder
// as they are, which reads them with the one UTF-8 reader; so they do under a
// locale whose set has nothing above ASCII (C, POSIX), where a terminal's
// bytes above 127 can only be UTF-8. Under any other set (ISO-8859-1 and the
// other 8-bit ones, or a multibyte one) they are converted to UTF-8 first,
// so that the decoder sees one form of every character.
#pragma once

#include <iconv.h>

#include <string>
#include <string_view>

#include "devices/terminal/terminal_cell_look.hh"

namespace okq {

class TerminalCharset {
 public:
  // Takes LC_CTYPE from the environment (only the character type: numbers
  // keep being written the C way).
  TerminalCharset();
  ~TerminalCharset();
  TerminalCharset(const TerminalCharset&) = delete;
  TerminalCharset& operator=(const TerminalCharset&) = delete;

  // The CP437 codes drawn as their own glyph, in the locale's set: every one
  // under UTF-8, else those beyond ASCII that the set has as one byte (é, ü,
  // £, ½ in Latin-1); the rest take the terminal's line-drawing set or ASCII.
  const GlyphSet& glyphs() const { return glyphs_; }

  // Typed bytes as UTF-8. A character that the bytes end inside waits for
  // the next ones; a byte that is no character of the set is dropped.
  std::string typedAsUtf8(std::string_view bytes);

 private:
  GlyphSet glyphs_;
  iconv_t toUtf8_ = reinterpret_cast<iconv_t>(-1);  // none: the bytes are taken as they are
  std::string cut_;
};

}  // namespace okq
