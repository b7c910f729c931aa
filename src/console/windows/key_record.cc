// The PC gives one code per key and shift state; with several shift keys held
// the strongest counts, Alt over Ctrl over Shift, as the terminal decoder
// does. AltGr arrives as Right Alt with Left Ctrl and types a character, so a
// record with a character and both held is that character.
#include "console/windows/key_record.hh"

#include <array>
#include <optional>

#include "console/cp437.hh"

namespace okq {
namespace {

enum ShiftState { kPlain, kShifted, kCtrled, kAlted };
using PcCodes = std::array<uint8_t, 4>;  // in ShiftState order

// Virtual keys of the keys that have no character.
constexpr uint16_t kVkTab = 0x09;
constexpr uint16_t kVkF1 = 0x70;
constexpr uint16_t kVkF10 = 0x79;
constexpr uint16_t kVkF11 = 0x7A;
constexpr uint16_t kVkF12 = 0x7B;

struct EditingKey {
  uint16_t virtualKey;
  PcCodes codes;
};

// The plain code of each is also its scan code on the PC keyboard.
constexpr std::array<EditingKey, 10> kEditingKeys = {{
    {0x24, {71, 71, 119, 151}},   // Home
    {0x26, {72, 72, 141, 152}},   // Up
    {0x21, {73, 73, 132, 153}},   // PgUp
    {0x25, {75, 75, 115, 155}},   // Left
    {0x27, {77, 77, 116, 157}},   // Right
    {0x23, {79, 79, 117, 159}},   // End
    {0x28, {80, 80, 145, 160}},   // Down
    {0x22, {81, 81, 118, 161}},   // PgDn
    {0x2D, {82, 82, 146, 162}},   // Ins
    {0x2E, {83, 83, 147, 163}},   // Del
}};

ShiftState shiftState(uint32_t control) {
  if (control & (KeyRecord::kLeftAlt | KeyRecord::kRightAlt)) return kAlted;
  if (control & (KeyRecord::kLeftCtrl | KeyRecord::kRightCtrl)) return kCtrled;
  if (control & KeyRecord::kShift) return kShifted;
  return kPlain;
}

bool isAltGr(uint32_t control) {
  return (control & KeyRecord::kRightAlt) && (control & KeyRecord::kLeftCtrl);
}

// Alt with a key that types a character: the PC reports the key's scan code,
// shifted up for the digit row, or nothing where it has no Alt code.
std::optional<Key> altKey(uint16_t scanCode) {
  if (scanCode >= 2 && scanCode <= 13) return Key::extended(static_cast<uint8_t>(scanCode + 118));  // 1..0 - =
  if (scanCode == 15) return Key::extended(165);  // Tab
  const bool letter = (scanCode >= 16 && scanCode <= 25) || (scanCode >= 30 && scanCode <= 38) ||
                      (scanCode >= 44 && scanCode <= 50);
  if (letter || scanCode == 1 || scanCode == 14 || scanCode == 28) {  // Esc, Backspace, Enter
    return Key::extended(static_cast<uint8_t>(scanCode));
  }
  return std::nullopt;
}

std::optional<Key> functionKey(uint16_t virtualKey, ShiftState state) {
  constexpr PcCodes kF1Codes = {59, 84, 94, 104};
  constexpr PcCodes kF11Codes = {133, 135, 137, 139};
  if (virtualKey >= kVkF1 && virtualKey <= kVkF10) {
    return Key::extended(static_cast<uint8_t>(kF1Codes[state] + (virtualKey - kVkF1)));
  }
  if (virtualKey == kVkF11 || virtualKey == kVkF12) {
    return Key::extended(static_cast<uint8_t>(kF11Codes[state] + (virtualKey - kVkF11)));
  }
  return std::nullopt;
}

std::optional<Key> characterKey(const KeyRecord& record, ShiftState state) {
  const char16_t c = record.character;
  if (state == kAlted && !isAltGr(record.controlState)) return altKey(record.scanCode);
  if (record.virtualKey == kVkTab && state == kShifted) return Key::extended(15);
  if (c < 32 || c == 127) return Key::character(static_cast<uint8_t>(c));  // Ctrl+A..Z and the like
  // A surrogate half is never a CP437 character.
  if (const auto code = unicodeToCp437(c)) return Key::character(*code);
  return std::nullopt;
}

std::optional<Key> keyForRecord(const KeyRecord& record) {
  const ShiftState state = shiftState(record.controlState);
  if (auto key = functionKey(record.virtualKey, state)) return key;
  if (record.character != 0) return characterKey(record, state);
  if (record.virtualKey == kVkTab) {
    // Ctrl+Tab types nothing on Windows.
    if (state == kCtrled) return Key::extended(148);
    if (state == kAlted) return Key::extended(165);
  }
  for (const EditingKey& key : kEditingKeys) {
    if (key.virtualKey == record.virtualKey) return Key::extended(key.codes[state]);
  }
  return std::nullopt;
}

}  // namespace

void appendKeysForRecord(const KeyRecord& record, std::vector<Key>& out) {
  if (!record.keyDown) return;
  const auto key = keyForRecord(record);
  if (!key) return;
  for (uint16_t i = 0; i < record.repeatCount; ++i) out.push_back(*key);
}

}  // namespace okq
