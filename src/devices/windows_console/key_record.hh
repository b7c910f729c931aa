// A key event of the Windows console as PC keys. The console reports each key
// with its virtual key, the keyboard's own scan code, the shift keys held and
// the UTF-16 character it types; the PC's codes follow from those directly,
// with no terminal sequences in between. Plain data in, keys out, so that the
// mapping is tested on any host.
#pragma once

#include <cstdint>
#include <vector>

#include "console/key.hh"

namespace okq {

// The fields of a KEY_EVENT_RECORD, with its dwControlKeyState bits.
struct KeyRecord {
  bool keyDown = true;
  uint16_t repeatCount = 1;
  uint16_t virtualKey = 0;
  uint16_t scanCode = 0;
  char16_t character = 0;
  uint32_t controlState = 0;

  static constexpr uint32_t kRightAlt = 0x0001;
  static constexpr uint32_t kLeftAlt = 0x0002;
  static constexpr uint32_t kRightCtrl = 0x0004;
  static constexpr uint32_t kLeftCtrl = 0x0008;
  static constexpr uint32_t kShift = 0x0010;
};

// Appends the keys a record stands for (one per repeat, and at least one); a
// key release other than Alt's with a character typed on the keypad, a shift
// key on its own and a character that CP437 lacks add nothing.
void appendKeysForRecord(const KeyRecord& record, std::vector<Key>& out);

}  // namespace okq
