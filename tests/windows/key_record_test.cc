// Windows console key events as the PC key table gives them. Each row is a
// record as the console reports it for a real key (virtual key, scan code,
// character, shift keys held), expected as its PC code.
#include "devices/windows_console/key_record.hh"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace okq {

// GoogleTest finds this by argument-dependent lookup, so it has to stand in okq beside Key and not
// in the unnamed namespace below. The int{} conversions print codes as numbers: a failed row shows
// "NUL 59" for F1 or "char 97" for a, even where the code is a control character.
[[maybe_unused]] static void PrintTo(const Key& key, std::ostream* os) {
  if (key.isExtended()) {
    *os << "NUL " << int{key.scan};
  } else {
    *os << "char " << int{key.code};
  }
}

namespace {

constexpr uint32_t kShift = KeyRecord::kShift;
constexpr uint32_t kCtrl = KeyRecord::kLeftCtrl;
constexpr uint32_t kAlt = KeyRecord::kLeftAlt;
// Windows reports AltGr as right Alt together with left Ctrl, so this pair must type its character
// and not count as an Alt or Ctrl chord.
constexpr uint32_t kAltGr = KeyRecord::kRightAlt | KeyRecord::kLeftCtrl;

// A press counted once. Rows about releases or other repeat counts write out the KeyRecord
// themselves.
KeyRecord down(uint16_t virtualKey, uint16_t scanCode, char16_t character, uint32_t control = 0) {
  return KeyRecord{true, 1, virtualKey, scanCode, character, control};
}

struct Case {
  const char* name;
  KeyRecord record;
  // Empty when the record must give no key; more than one when it repeats.
  std::vector<Key> keys;
};

TEST(KeyRecord, RecordsBecomeTheirPcCodes) {
  // The same scan code gives different codes by modifier: F1 is 59 plain, 84 with Shift, 94 with
  // Ctrl and 104 with Alt, and Ctrl wins over Shift. Scan code 71 is Home without a character but
  // types 7 with one. Characters go through code page 437, so U+00E9 becomes 130, and one with no
  // place there gives nothing. With Alt the character is set aside: Alt+Q gives its scan code 16,
  // while Alt+1 gives 120, not 2.
  const std::vector<Case> cases = {
      {"F1", down(0x70, 59, 0), {Key::extended(59)}},
      {"Shift+F1", down(0x70, 59, 0, kShift), {Key::extended(84)}},
      {"Ctrl+F1", down(0x70, 59, 0, KeyRecord::kRightCtrl), {Key::extended(94)}},
      {"Alt+F1", down(0x70, 59, 0, kAlt), {Key::extended(104)}},
      {"Ctrl+Shift+F1 is Ctrl+F1", down(0x70, 59, 0, kCtrl | kShift), {Key::extended(94)}},
      {"F10", down(0x79, 68, 0), {Key::extended(68)}},
      {"Shift+F12", down(0x7B, 88, 0, kShift), {Key::extended(136)}},
      {"Alt+F11", down(0x7A, 87, 0, kAlt), {Key::extended(139)}},
      {"grey Home", down(0x24, 71, 0), {Key::extended(71)}},
      {"Shift+End as End", down(0x23, 79, 0, kShift), {Key::extended(79)}},
      {"Ctrl+Home", down(0x24, 71, 0, kCtrl), {Key::extended(119)}},
      {"Ctrl+Up", down(0x26, 72, 0, kCtrl), {Key::extended(141)}},
      {"Alt+Del", down(0x2E, 83, 0, kAlt), {Key::extended(163)}},
      {"keypad 7 with Num Lock types 7", down(0x67, 71, u'7'), {Key::character('7')}},
      {"Enter", down(0x0D, 28, u'\r'), {Key::character(13)}},
      {"Backspace", down(0x08, 14, u'\b'), {Key::character(8)}},
      {"Esc", down(0x1B, 1, 0x1B), {Key::character(27)}},
      {"Tab", down(0x09, 15, u'\t'), {Key::character(9)}},
      {"Shift+Tab", down(0x09, 15, u'\t', kShift), {Key::extended(15)}},
      {"Ctrl+Tab", down(0x09, 15, 0, kCtrl), {Key::extended(148)}},
      {"Ctrl+C", down(0x43, 46, 3, kCtrl), {Key::character(3)}},
      {"Ctrl+Backspace", down(0x08, 14, 127, kCtrl), {Key::character(127)}},
      {"a", down(0x41, 30, u'a'), {Key::character('a')}},
      {"Shift+A", down(0x41, 30, u'A', kShift), {Key::character('A')}},
      {"e acute from another code page", down(0xDE, 40, u'\u00e9'), {Key::character(130)}},
      {"box drawing typed as Unicode", down(0, 0, u'\u2588'), {Key::character(219)}},
      {"euro sign has no CP437 code", down(0x45, 18, u'\u20ac', kAltGr), {}},
      {"a surrogate half is dropped", down(0, 0, u'\xd83d'), {}},
      {"Alt+Q", down(0x51, 16, u'q', kAlt), {Key::extended(16)}},
      {"Alt+M", down(0x4D, 50, u'm', kAlt), {Key::extended(50)}},
      {"Alt+1", down(0x31, 2, u'1', kAlt), {Key::extended(120)}},
      {"Alt+=", down(0xBB, 13, u'=', kAlt), {Key::extended(131)}},
      {"Alt+Enter", down(0x0D, 28, u'\r', kAlt), {Key::extended(28)}},
      {"Alt+comma has no PC code", down(0xBC, 51, u',', kAlt), {}},
      {"AltGr+Q types @", down(0x51, 16, u'@', kAltGr), {Key::character('@')}},
      {"Shift on its own", down(0x10, 42, 0, kShift), {}},
      {"a key release", KeyRecord{false, 1, 0x41, 30, u'a', 0}, {}},
      {"Alt+176 on the keypad types its character on the release of Alt",
       KeyRecord{false, 1, 0x12, 56, u'\u2591', 0}, {Key::character(176)}},
      {"a pasted character the layout lacks, as Alt's release", KeyRecord{false, 1, 0x12, 56, u'\u00e9', kAlt},
       {Key::character(130)}},
      {"a release of Alt with no character", KeyRecord{false, 1, 0x12, 56, 0, 0}, {}},
      {"a repeat count of 0 as one key", KeyRecord{true, 0, 0x41, 30, u'a', 0}, {Key::character('a')}},
      {"a repeated key once per repeat", KeyRecord{true, 3, 0x58, 45, u'x', 0},
       {Key::character('x'), Key::character('x'), Key::character('x')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh list for each row, since appendKeysForRecord adds to what the list already holds.
    std::vector<Key> keys;
    appendKeysForRecord(c.record, keys);
    // Compares the whole list, so a surplus key fails a row as surely as a wrong one.
    EXPECT_EQ(keys, c.keys);
  }
}

}  // namespace
}  // namespace okq
