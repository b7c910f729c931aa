// The PC keyboard's table, row by row as the PC reports its keys: the codes
// are written out here by hand, not taken from the table under test.
#include "console/pc_keyboard.hh"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace okq {

// This stays outside the unnamed namespace because gtest finds PrintTo by argument-dependent
// lookup in Key's own namespace. The int conversions print the code as a number, where a uint8_t
// would stream as a raw character.
[[maybe_unused]] static void PrintTo(const Key& key, std::ostream* os) {
  if (key.isExtended()) {
    *os << "NUL " << int{key.scan};
  } else {
    *os << "char " << int{key.code};
  }
}

namespace {

Key ch(uint8_t code) { return Key::character(code); }
Key ext(uint8_t scan) { return Key::extended(scan); }

// The order matters: the F11 and F12 arrays below are indexed in step with it.
constexpr ShiftState kStates[] = {ShiftState::kPlain, ShiftState::kShift, ShiftState::kCtrl, ShiftState::kAlt};

TEST(PcKeyboard, CharacterKeysAndControlCodesAreTheirAsciiBytes) {
  // Enter, Tab, Backspace, Esc; Ctrl+A..Z; Ctrl+\ ] ^ _.
  for (uint8_t code : {13, 9, 8, 27}) EXPECT_EQ(asciiKey(code), ch(code));
  for (uint8_t code = 1; code <= 26; ++code) EXPECT_EQ(asciiKey(code), ch(code)) << int{code};
  // 27 is skipped between the two loops because Esc is checked above.
  for (uint8_t code = 28; code <= 31; ++code) EXPECT_EQ(asciiKey(code), ch(code)) << int{code};
  EXPECT_EQ(asciiKey('a'), ch('a'));
  EXPECT_EQ(asciiKey('~'), ch('~'));
  // Backspace sent as DEL, and NUL (Ctrl+Space, Ctrl+@) as the PC's Ctrl+2.
  EXPECT_EQ(asciiKey(127), ch(8));
  // NUL is the one ASCII byte here that becomes an extended key instead of a character.
  EXPECT_EQ(asciiKey(0), ext(3));
}

TEST(PcKeyboard, FunctionKeysInEveryShiftState) {
  // The ten keys have consecutive codes in each shift state, so one base per state is enough: F3
  // is 61 plain, 86 with Shift, 96 with Ctrl and 106 with Alt.
  for (int n = 1; n <= 10; ++n) {
    SCOPED_TRACE("F" + std::to_string(n));
    EXPECT_EQ(pcKeyCode(functionKey(n), ShiftState::kPlain), ext(static_cast<uint8_t>(58 + n)));
    EXPECT_EQ(pcKeyCode(functionKey(n), ShiftState::kShift), ext(static_cast<uint8_t>(83 + n)));
    EXPECT_EQ(pcKeyCode(functionKey(n), ShiftState::kCtrl), ext(static_cast<uint8_t>(93 + n)));
    EXPECT_EQ(pcKeyCode(functionKey(n), ShiftState::kAlt), ext(static_cast<uint8_t>(103 + n)));
  }
  // F11 and F12 do not continue those runs. Their codes alternate, two apart from one state to the
  // next, so Ctrl+F11 (index 2) is 137 and Ctrl+F12 is 138.
  const uint8_t f11[] = {133, 135, 137, 139};
  const uint8_t f12[] = {134, 136, 138, 140};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(pcKeyCode(PcKey::kF11, kStates[i]), ext(f11[i]));
    EXPECT_EQ(pcKeyCode(PcKey::kF12, kStates[i]), ext(f12[i]));
  }
  // The trap's codes are F1's four.
  EXPECT_EQ(scan::kF1, 59);
  EXPECT_EQ(scan::kShiftF1, 84);
  EXPECT_EQ(scan::kCtrlF1, 94);
  EXPECT_EQ(scan::kAltF1, 104);
  for (uint8_t code : {59, 84, 94, 104}) EXPECT_TRUE(isF1(ext(code)));
  // ch(59) is the semicolon, which shares its number with F1's scan code, so isF1 must look at the
  // kind of key as well as the number. 83 lies just below Shift+F1's 84.
  for (Key other : {ext(60), ext(133), ch(59), ext(83)}) EXPECT_FALSE(isF1(other));
}

TEST(PcKeyboard, EditingKeysAndTabInEveryShiftState) {
  struct Row {
    const char* name;
    PcKey key;
    // Whole keys are stored, not bare scan codes, because plain Tab is a character while its
    // shifted forms are extended codes.
    Key plain, shift, ctrl, alt;
  };
  // Shift with the editing keys is as without it.
  const Row rows[] = {
      {"Home", PcKey::kHome, ext(71), ext(71), ext(119), ext(151)},
      {"Up", PcKey::kUp, ext(72), ext(72), ext(141), ext(152)},
      {"PgUp", PcKey::kPgUp, ext(73), ext(73), ext(132), ext(153)},
      {"Left", PcKey::kLeft, ext(75), ext(75), ext(115), ext(155)},
      {"Right", PcKey::kRight, ext(77), ext(77), ext(116), ext(157)},
      {"End", PcKey::kEnd, ext(79), ext(79), ext(117), ext(159)},
      {"Down", PcKey::kDown, ext(80), ext(80), ext(145), ext(160)},
      {"PgDn", PcKey::kPgDn, ext(81), ext(81), ext(118), ext(161)},
      {"Ins", PcKey::kIns, ext(82), ext(82), ext(146), ext(162)},
      {"Del", PcKey::kDel, ext(83), ext(83), ext(147), ext(163)},
      {"Tab", PcKey::kTab, ch(9), ext(15), ext(148), ext(165)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(pcKeyCode(row.key, ShiftState::kPlain), row.plain);
    EXPECT_EQ(pcKeyCode(row.key, ShiftState::kShift), row.shift);
    EXPECT_EQ(pcKeyCode(row.key, ShiftState::kCtrl), row.ctrl);
    EXPECT_EQ(pcKeyCode(row.key, ShiftState::kAlt), row.alt);
  }
}

// The arguments are Shift, Ctrl and Alt in that order; Alt outranks Ctrl, and Ctrl outranks Shift.
TEST(PcKeyboard, TheStrongestShiftKeyCounts) {
  EXPECT_EQ(strongestShift(false, false, false), ShiftState::kPlain);
  EXPECT_EQ(strongestShift(true, false, false), ShiftState::kShift);
  EXPECT_EQ(strongestShift(true, true, false), ShiftState::kCtrl);   // Ctrl+Shift+F1 is Ctrl+F1
  EXPECT_EQ(strongestShift(false, true, true), ShiftState::kAlt);    // Ctrl+Alt+Del is Alt+Del
  EXPECT_EQ(strongestShift(true, true, true), ShiftState::kAlt);
}

TEST(PcKeyboard, AltWithTheTypingBlockByCharacterAndByScanCode) {
  struct Row {
    const char* keys;     // unshifted, US layout
    uint8_t firstScan;    // the keys' scan codes, one after another
    // For the letter rows the Alt code equals the scan code, but the digit row is moved up: Alt+3
    // has scan code 4 and gives 122, and the row ends with Alt+= at 131.
    uint8_t firstAltCode;
  };
  const Row rows[] = {
      {"qwertyuiop", 16, 16}, {"asdfghjkl", 30, 30}, {"zxcvbnm", 44, 44}, {"1234567890-=", 2, 120},
  };
  for (const Row& row : rows) {
    for (int i = 0; row.keys[i] != '\0'; ++i) {
      const char key = row.keys[i];
      SCOPED_TRACE(std::string("Alt+") + key);
      const Key expected = ext(static_cast<uint8_t>(row.firstAltCode + i));
      EXPECT_EQ(altWithCharacter(static_cast<uint8_t>(key)), expected);
      // Letters must give the same Alt code in upper case, as they arrive with Shift or Caps Lock.
      if (key >= 'a' && key <= 'z') {
        EXPECT_EQ(altWithCharacter(static_cast<uint8_t>(key - 'a' + 'A')), expected);
      }
      EXPECT_EQ(altWithScanCode(static_cast<uint16_t>(row.firstScan + i)), expected);
    }
  }
  // Alt+Backspace (also sent as DEL), Alt+Enter, Alt+Esc, Alt+Tab.
  EXPECT_EQ(altWithCharacter(8), ext(14));
  EXPECT_EQ(altWithCharacter(127), ext(14));
  EXPECT_EQ(altWithCharacter(13), ext(28));
  EXPECT_EQ(altWithCharacter(27), ext(1));
  EXPECT_EQ(altWithCharacter(9), ext(165));
  EXPECT_EQ(altWithScanCode(14), ext(14));
  EXPECT_EQ(altWithScanCode(28), ext(28));
  EXPECT_EQ(altWithScanCode(1), ext(1));
  // Unlike the three keys before it, Tab does not give back its own scan code: extended 15 already
  // means Shift+Tab.
  EXPECT_EQ(altWithScanCode(15), ext(165));
  // Keys the PC gives no Alt code: the comma, the blank, a keypad key, NUL.
  EXPECT_EQ(altWithCharacter(','), std::nullopt);
  EXPECT_EQ(altWithCharacter(' '), std::nullopt);
  EXPECT_EQ(altWithCharacter(0), std::nullopt);
  EXPECT_EQ(altWithScanCode(51), std::nullopt);
  // 71 is Home, which has the Alt code 151 in the editing table, yet a lookup by scan code gives
  // nothing for it.
  EXPECT_EQ(altWithScanCode(71), std::nullopt);
  EXPECT_EQ(altWithScanCode(0), std::nullopt);
}

TEST(PcKeyboard, AKeysScanCodeIsReadBackFromItsText) {
  EXPECT_EQ(Key::scanCodeOf(ext(72).text()), 72);
  // Scan code 0 is a real result and must stay distinct from nullopt.
  EXPECT_EQ(Key::scanCodeOf(ext(0).text()), 0);
  EXPECT_EQ(Key::scanCodeOf(ch('H').text()), std::nullopt);
  EXPECT_EQ(Key::scanCodeOf(""), std::nullopt);
  // The explicit length keeps the leading NUL, which would otherwise end the literal at once. The
  // extra byte after a valid two-byte key text must make the whole text be refused.
  EXPECT_EQ(Key::scanCodeOf(std::string("\0H", 2) + "x"), std::nullopt);
}

}  // namespace
}  // namespace okq
