// The shift keys held give the PC's shift state, the strongest counting, as
// the terminal decoder does. AltGr arrives as Right Alt with Left Ctrl and
// types a character, so a record with a character and both held is that
// character. The codes themselves are the PC keyboard's table.
#include "devices/windows_console/key_record.hh"

#include <algorithm>
#include <optional>

#include "console/cp437.hh"
#include "console/pc_keyboard.hh"

namespace okq {
namespace {

// Virtual keys of the keys that have no character.
constexpr uint16_t kVkTab = 0x09;
constexpr uint16_t kVkMenu = 0x12;  // either Alt
constexpr uint16_t kVkF1 = 0x70;
constexpr uint16_t kVkF12 = 0x7B;

struct EditingKey {
  uint16_t virtualKey;
  PcKey key;
};

constexpr EditingKey kEditingKeys[] = {
    {0x24, PcKey::kHome}, {0x26, PcKey::kUp},   {0x21, PcKey::kPgUp}, {0x25, PcKey::kLeft},
    {0x27, PcKey::kRight}, {0x23, PcKey::kEnd}, {0x28, PcKey::kDown}, {0x22, PcKey::kPgDn},
    {0x2D, PcKey::kIns},  {0x2E, PcKey::kDel},
};

ShiftState shiftState(uint32_t control) {
  return strongestShift((control & KeyRecord::kShift) != 0,
                        (control & (KeyRecord::kLeftCtrl | KeyRecord::kRightCtrl)) != 0,
                        (control & (KeyRecord::kLeftAlt | KeyRecord::kRightAlt)) != 0);
}

bool isAltGr(uint32_t control) {
  return (control & KeyRecord::kRightAlt) && (control & KeyRecord::kLeftCtrl);
}

std::optional<Key> typedCharacter(char16_t c) {
  if (c < 32 || c == 127) return Key::character(static_cast<uint8_t>(c));  // Ctrl+A..Z and the like
  // A surrogate half is never a CP437 character.
  if (const auto code = unicodeToCp437(c)) return Key::character(*code);
  return std::nullopt;
}

std::optional<Key> characterKey(const KeyRecord& record, ShiftState state) {
  // Alt with a key that types a character: the PC reports it by the key's place.
  if (state == ShiftState::kAlt && !isAltGr(record.controlState)) return altWithScanCode(record.scanCode);
  if (record.virtualKey == kVkTab && state == ShiftState::kShift) return pcKeyCode(PcKey::kTab, state);
  return typedCharacter(record.character);
}

std::optional<Key> keyForRecord(const KeyRecord& record) {
  const ShiftState state = shiftState(record.controlState);
  if (record.virtualKey >= kVkF1 && record.virtualKey <= kVkF12) {
    return pcKeyCode(functionKey(record.virtualKey - kVkF1 + 1), state);
  }
  if (record.character != 0) return characterKey(record, state);
  // Ctrl+Tab and Alt+Tab type nothing on Windows.
  if (record.virtualKey == kVkTab && (state == ShiftState::kCtrl || state == ShiftState::kAlt)) {
    return pcKeyCode(PcKey::kTab, state);
  }
  for (const EditingKey& key : kEditingKeys) {
    if (key.virtualKey == record.virtualKey) return pcKeyCode(key.key, state);
  }
  return std::nullopt;
}

}  // namespace

void appendKeysForRecord(const KeyRecord& record, std::vector<Key>& out) {
  std::optional<Key> key;
  if (record.keyDown) {
    key = keyForRecord(record);
  } else if (record.virtualKey == kVkMenu && record.character != 0) {
    // A character typed as Alt+digits on the keypad, and one the console
    // pastes that the keyboard layout lacks, comes on the release of Alt.
    key = typedCharacter(record.character);
  }
  if (!key) return;
  // The console counts a single key as 1, but a record written into its
  // input by another program may say 0.
  const int times = std::max<int>(record.repeatCount, 1);
  for (int i = 0; i < times; ++i) out.push_back(*key);
}

}  // namespace okq
