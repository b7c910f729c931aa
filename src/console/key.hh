// A key as the PC keyboard reports it: one character code, or NUL and the
// key's scan code. Knows nothing of terminals; which key has which code is
// console/pc_keyboard.hh.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace okq {

struct Key {
  uint8_t code = 0;  // character code; 0 for an extended key
  uint8_t scan = 0;  // the scan code of an extended key

  static constexpr Key character(uint8_t c) { return Key{c, 0}; }
  static constexpr Key extended(uint8_t s) { return Key{0, s}; }

  constexpr bool isExtended() const { return code == 0; }

  // What readKey returns for it: one byte, or NUL and the scan code.
  std::string text() const {
    return isExtended() ? std::string{'\0', static_cast<char>(scan)}
                        : std::string(1, static_cast<char>(code));
  }

  // The scan code of an extended key as text() gives it (NUL and the code);
  // nothing for any other text.
  static constexpr std::optional<uint8_t> scanCodeOf(std::string_view text) {
    if (text.size() != 2 || text[0] != '\0') return std::nullopt;
    return static_cast<uint8_t>(text[1]);
  }

  friend constexpr bool operator==(const Key&, const Key&) = default;
};

}  // namespace okq
