// KeyboardEvents as Chromium and Firefox report them (key, code, the shift
// keys), against the PC keyboard's codes.
#include "devices/web_page/browser_keys.hh"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace okq {
namespace {

struct Case {
  BrowserKey event;
  std::optional<Key> key;
};

std::string describe(const BrowserKey& e) {
  return std::string(e.key) + "/" + std::string(e.code) + (e.shift ? " shift" : "") + (e.ctrl ? " ctrl" : "") +
         (e.alt ? " alt" : "") + (e.altGraph ? " altgr" : "");
}

void expectCases(const std::initializer_list<Case>& cases) {
  for (const Case& tc : cases) {
    SCOPED_TRACE(describe(tc.event));
    const auto key = pcKeyFor(tc.event);
    ASSERT_EQ(key.has_value(), tc.key.has_value());
    if (key) {
      EXPECT_EQ(key->text(), tc.key->text());
    }
  }
}

TEST(BrowserKeys, CharactersAreTheirCp437CodesAndOthersAreLeftToTheBrowser) {
  expectCases({
      {{"a", "KeyA"}, Key::character('a')},
      {{"A", "KeyA", true}, Key::character('A')},
      {{"%", "Digit5", true}, Key::character('%')},
      {{" ", "Space"}, Key::character(' ')},
      {{"\xc3\xa9", "KeyE"}, Key::character(0x82)},       // é on a French layout
      {{"\xc2\xbd", "Digit5"}, Key::character(0xab)},     // ½
      {{"\xe2\x82\xac", "KeyE", false, false, false, true}, std::nullopt},  // € (AltGr+E): not in CP437
      {{"@", "KeyQ", false, true, true, true}, Key::character('@')},  // AltGr+Q as Windows reports it
      {{"Dead", "BracketLeft"}, std::nullopt},
      {{"Shift", "ShiftLeft", true}, std::nullopt},
      {{"Unidentified", ""}, std::nullopt},
  });
}

TEST(BrowserKeys, NamedKeysTakeTheirCodesInEveryShiftState) {
  expectCases({
      {{"F1", "F1"}, Key::extended(59)},
      {{"F1", "F1", true}, Key::extended(84)},
      {{"F1", "F1", false, true}, Key::extended(94)},
      {{"F1", "F1", false, false, true}, Key::extended(104)},
      {{"F1", "F1", true, true, true}, Key::extended(104)},  // Alt is the strongest
      {{"F10", "F10"}, Key::extended(68)},
      {{"F12", "F12", false, true}, Key::extended(138)},
      {{"ArrowUp", "ArrowUp"}, Key::extended(72)},
      {{"ArrowLeft", "ArrowLeft", false, true}, Key::extended(115)},
      {{"Home", "Numpad7"}, Key::extended(71)},
      {{"Delete", "Delete", false, false, true}, Key::extended(163)},
      {{"Tab", "Tab"}, Key::character(9)},
      {{"Tab", "Tab", true}, Key::extended(15)},
      {{"Enter", "Enter"}, Key::character(13)},
      {{"Enter", "NumpadEnter"}, Key::character(13)},
      {{"Enter", "Enter", false, false, true}, Key::extended(28)},
      {{"Backspace", "Backspace"}, Key::character(8)},
      {{"Backspace", "Backspace", false, false, true}, Key::extended(14)},
      {{"Escape", "Escape"}, Key::character(27)},
      {{"Escape", "Escape", false, false, true}, Key::extended(1)},
  });
}

// Ctrl and Alt with a letter go by the letter the layout types; with any
// other key, by the key's place.
TEST(BrowserKeys, CtrlAndAltTakeTheLayoutsLetterAndThePlaceOfOtherKeys) {
  expectCases({
      {{"c", "KeyC", false, true}, Key::character(3)},
      {{"C", "KeyC", true, true}, Key::character(3)},
      {{"Cancel", "Pause", false, true}, Key::character(3)},  // Ctrl+Break
      {{"c", "KeyI", false, true}, Key::character(3)},        // Dvorak: c is in QWERTY's I place
      {{"i", "KeyG", false, true}, Key::character(9)},        // and i in G's
      {{"z", "KeyY", false, true}, Key::character(26)},       // German layout: z is in Y's place
      {{"Z", "KeyY", true, true}, Key::character(26)},
      {{"q", "KeyA", false, false, true}, Key::extended(16)},  // French layout: Alt+Q, in A's place
      {{"\xd1\x81", "KeyC", false, true}, Key::character(3)},  // Russian: с types no a to z, so C's place
      {{"\\", "Backslash", false, true}, Key::character(28)},
      {{"]", "BracketRight", false, true}, Key::character(29)},
      {{"[", "BracketLeft", false, true}, Key::character(27)},
      {{"6", "Digit6", true, true}, Key::character(30)},
      {{"-", "Minus", true, true}, Key::character(31)},
      {{"2", "Digit2", false, true}, Key::extended(3)},
      {{"1", "Digit1", false, true}, std::nullopt},
      {{"q", "KeyQ", false, false, true}, Key::extended(16)},
      {{"\xc3\xa6", "KeyA", false, false, true}, Key::extended(30)},  // macOS's Option+A types æ
      {{"1", "Digit1", false, false, true}, Key::extended(120)},
      {{"=", "Equal", false, false, true}, Key::extended(131)},
      {{",", "Comma", false, false, true}, std::nullopt},
  });
}

// A paste is typed as keys: line ends of every kind are Enter, a tab is Tab,
// and what code page 437 cannot show is dropped, as a typed key would be; so
// is what is not UTF-8, an overlong '/' or 'A' among it.
TEST(BrowserKeys, PastedTextIsTypedAsItsKeys) {
  const std::vector<Key> keys = pastedKeys("A\r\nb\nc\rd\te\xe2\x82\xac\xc3\xa9\x01\xff\xc0\xaf\xe0\x81\x81!");
  std::string typed;
  for (const Key& key : keys) typed += key.text();
  EXPECT_EQ(typed, "A\rb\rc\rd\te\x82!");
}

}  // namespace
}  // namespace okq
