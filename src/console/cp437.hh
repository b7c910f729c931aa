// Code page 437 and Unicode. Inside the program every character is one CP437
// byte; these tables are used only where text crosses to the host.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace okq {

// The glyph a cell of this code shows; 0-31 and 127 are the PC's picture glyphs.
char32_t cp437ToUnicode(uint8_t code);

// The CP437 code of a typed character, when the code page has one. Codes 0-31
// and 127 are never returned: a control is a key, not a character.
std::optional<uint8_t> unicodeToCp437(char32_t ch);

// UTF-8 for a CP437 text (file names and command lines for the host).
std::string cp437ToUtf8(std::string_view text);

// CP437 for a UTF-8 text, to show it: every character without a CP437 form,
// every control (a tab shows as a blank) and every byte that does not belong
// to a well-formed UTF-8 sequence becomes '?'.
std::string utf8ToCp437(std::string_view text);

// Appends the UTF-8 encoding of one code point.
void appendUtf8(std::string& out, char32_t ch);

}  // namespace okq
