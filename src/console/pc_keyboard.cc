// The typing block's Alt codes follow from the keys' places: Alt with a
// letter, Esc, Backspace or Enter reports the key's scan code, Alt with the
// digit row its own codes from 120, and Alt+Tab the Tab row of the table.
#include "console/pc_keyboard.hh"

#include <string_view>

namespace okq {
namespace {

struct TypingRow {
  std::string_view characters;  // unshifted, US layout, in scan code order
  uint8_t firstScanCode;
  uint8_t firstAltCode;
};

constexpr TypingRow kTypingRows[] = {
    {"\x1b", 1, 1},            // Esc
    {"1234567890-=", 2, 120},  // the digit row
    {"\b", 14, 14},            // Backspace
    {"qwertyuiop", 16, 16},
    {"\r", 28, 28},  // Enter
    {"asdfghjkl", 30, 30},
    {"zxcvbnm", 44, 44},
};

constexpr uint8_t kTabScanCode = 15;
constexpr uint8_t kDel = 127;

}  // namespace

std::optional<Key> altWithCharacter(uint8_t character) {
  if (character == '\t') return pcKeyCode(PcKey::kTab, ShiftState::kAlt);
  if (character == kDel) character = '\b';
  if (character >= 'A' && character <= 'Z') character = static_cast<uint8_t>(character - 'A' + 'a');
  for (const TypingRow& row : kTypingRows) {
    const size_t at = row.characters.find(static_cast<char>(character));
    if (at != std::string_view::npos) return Key::extended(static_cast<uint8_t>(row.firstAltCode + at));
  }
  return std::nullopt;
}

std::optional<Key> altWithScanCode(uint16_t scanCode) {
  if (scanCode == kTabScanCode) return pcKeyCode(PcKey::kTab, ShiftState::kAlt);
  for (const TypingRow& row : kTypingRows) {
    if (scanCode >= row.firstScanCode && scanCode < row.firstScanCode + row.characters.size()) {
      return Key::extended(static_cast<uint8_t>(row.firstAltCode + scanCode - row.firstScanCode));
    }
  }
  return std::nullopt;
}

Key asciiKey(uint8_t byte) {
  if (byte == 0) return Key::extended(3);
  if (byte == kDel) return Key::character('\b');
  return Key::character(byte);
}

}  // namespace okq
