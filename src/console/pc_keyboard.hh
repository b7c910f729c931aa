// The PC keyboard as readKey reports it: the code of every key in every
// shift state, in one table. Each device maps its own input onto it (the
// terminal's byte decoder, the Windows console's key records), so no code of
// the PC keyboard is written anywhere else.
#pragma once

#include <cstdint>
#include <optional>

#include "console/key.hh"

namespace okq {

// The PC has one code per key and shift state; with several shift keys held
// the strongest counts: Alt over Ctrl over Shift (Ctrl+Shift+F1 is Ctrl+F1,
// Ctrl+Alt+Del is Alt+Del).
enum class ShiftState : uint8_t { kPlain, kShift, kCtrl, kAlt };

constexpr ShiftState strongestShift(bool shift, bool ctrl, bool alt) {
  if (alt) return ShiftState::kAlt;
  if (ctrl) return ShiftState::kCtrl;
  if (shift) return ShiftState::kShift;
  return ShiftState::kPlain;
}

// The keys that type no character of their own (Tab types one unshifted).
enum class PcKey : uint8_t {
  kF1, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10, kF11, kF12,
  kHome, kUp, kPgUp, kLeft, kRight, kEnd, kDown, kPgDn, kIns, kDel,
  kTab,
};

// F1 to F12 by number.
constexpr PcKey functionKey(int number) { return static_cast<PcKey>(static_cast<int>(PcKey::kF1) + number - 1); }

namespace pc_keyboard_table {

// Plain, Shift, Ctrl, Alt; in PcKey order.
struct Codes {
  uint8_t plain, shift, ctrl, alt;
};
inline constexpr Codes kNamedKeys[] = {
    {59, 84, 94, 104},    // F1
    {60, 85, 95, 105},    // F2
    {61, 86, 96, 106},    // F3
    {62, 87, 97, 107},    // F4
    {63, 88, 98, 108},    // F5
    {64, 89, 99, 109},    // F6
    {65, 90, 100, 110},   // F7
    {66, 91, 101, 111},   // F8
    {67, 92, 102, 112},   // F9
    {68, 93, 103, 113},   // F10
    {133, 135, 137, 139},  // F11
    {134, 136, 138, 140},  // F12
    // The editing block: Shift gives the key's own code.
    {71, 71, 119, 151},  // Home
    {72, 72, 141, 152},  // Up
    {73, 73, 132, 153},  // PgUp
    {75, 75, 115, 155},  // Left
    {77, 77, 116, 157},  // Right
    {79, 79, 117, 159},  // End
    {80, 80, 145, 160},  // Down
    {81, 81, 118, 161},  // PgDn
    {82, 82, 146, 162},  // Ins
    {83, 83, 147, 163},  // Del
    {9, 15, 148, 165},   // Tab: plain, it is the character 9
};

}  // namespace pc_keyboard_table

// What the key reports in the shift state.
constexpr Key pcKeyCode(PcKey key, ShiftState state) {
  const pc_keyboard_table::Codes& codes = pc_keyboard_table::kNamedKeys[static_cast<int>(key)];
  switch (state) {
    case ShiftState::kShift: return Key::extended(codes.shift);
    case ShiftState::kCtrl: return Key::extended(codes.ctrl);
    case ShiftState::kAlt: return Key::extended(codes.alt);
    case ShiftState::kPlain: break;
  }
  return key == PcKey::kTab ? Key::character(codes.plain) : Key::extended(codes.plain);
}

// Alt with a key of the typing block, found by the character it types
// unshifted on the US layout (a letter in either case; DEL, which terminals
// send for Backspace, is Backspace) or by its scan code. Nothing for a key
// the PC gives no Alt code (Alt+comma, Alt with a keypad key).
std::optional<Key> altWithCharacter(uint8_t character);
std::optional<Key> altWithScanCode(uint16_t scanCode);

// An ASCII byte as a terminal sends it: its character, but DEL is Backspace
// (8) and NUL (Ctrl+Space, Ctrl+@) is the PC's Ctrl+2, NUL 3.
Key asciiKey(uint8_t byte);

// Scan codes the console itself cares about.
namespace scan {
inline constexpr uint8_t kF1 = pcKeyCode(PcKey::kF1, ShiftState::kPlain).scan;
inline constexpr uint8_t kShiftF1 = pcKeyCode(PcKey::kF1, ShiftState::kShift).scan;
inline constexpr uint8_t kCtrlF1 = pcKeyCode(PcKey::kF1, ShiftState::kCtrl).scan;
inline constexpr uint8_t kAltF1 = pcKeyCode(PcKey::kF1, ShiftState::kAlt).scan;
}  // namespace scan

// F1 in any shift state: the key the trap takes out of the stream.
constexpr bool isF1(const Key& key) {
  return key.isExtended() && (key.scan == scan::kF1 || key.scan == scan::kShiftF1 ||
                              key.scan == scan::kCtrlF1 || key.scan == scan::kAltF1);
}

}  // namespace okq
