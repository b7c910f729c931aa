// A key as the PC keyboard reports it: one character code, or NUL and the
// key's scan code. Knows nothing of terminals.
#pragma once

#include <cstdint>
#include <string>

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

  friend constexpr bool operator==(const Key&, const Key&) = default;
};

// Scan codes the console itself cares about.
namespace scan {
inline constexpr uint8_t kF1 = 59;
inline constexpr uint8_t kShiftF1 = 84;
inline constexpr uint8_t kCtrlF1 = 94;
inline constexpr uint8_t kAltF1 = 104;
}  // namespace scan

// F1 in any shift state: the key the trap takes out of the stream.
constexpr bool isF1(const Key& key) {
  return key.isExtended() && (key.scan == scan::kF1 || key.scan == scan::kShiftF1 ||
                              key.scan == scan::kCtrlF1 || key.scan == scan::kAltF1);
}

}  // namespace okq
