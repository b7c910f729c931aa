// Named keys go through the PC keyboard's table; Ctrl and Alt with a letter
// take the letter the layout gives (KeyboardEvent.key: Ctrl+C is the key
// that types c, wherever the layout puts it), and with any other key of the
// typing block the key's place (KeyboardEvent.code), which does not change
// with Shift, as the PC's scan codes do not; a character is the one
// KeyboardEvent.key names, in CP437.
#include "devices/web_page/browser_keys.hh"

#include "console/cp437.hh"
#include "console/pc_keyboard.hh"
#include "plain_text/utf8.hh"

namespace okq {
namespace {

struct NamedKey {
  std::string_view name;
  PcKey key;
};

constexpr NamedKey kNamedKeys[] = {
    {"F1", PcKey::kF1},       {"F2", PcKey::kF2},         {"F3", PcKey::kF3},
    {"F4", PcKey::kF4},       {"F5", PcKey::kF5},         {"F6", PcKey::kF6},
    {"F7", PcKey::kF7},       {"F8", PcKey::kF8},         {"F9", PcKey::kF9},
    {"F10", PcKey::kF10},     {"F11", PcKey::kF11},       {"F12", PcKey::kF12},
    {"Home", PcKey::kHome},   {"ArrowUp", PcKey::kUp},    {"PageUp", PcKey::kPgUp},
    {"ArrowLeft", PcKey::kLeft}, {"ArrowRight", PcKey::kRight}, {"End", PcKey::kEnd},
    {"ArrowDown", PcKey::kDown}, {"PageDown", PcKey::kPgDn}, {"Insert", PcKey::kIns},
    {"Delete", PcKey::kDel},  {"Tab", PcKey::kTab},
};

// The character a key of the typing block types unshifted on the US layout,
// by its place.
std::optional<char> usLayoutCharacter(std::string_view code) {
  if (code.size() == 4 && code.substr(0, 3) == "Key" && code[3] >= 'A' && code[3] <= 'Z') {
    return static_cast<char>(code[3] - 'A' + 'a');
  }
  if (code.size() == 6 && code.substr(0, 5) == "Digit" && code[5] >= '0' && code[5] <= '9') return code[5];
  struct Place {
    std::string_view code;
    char character;
  };
  static constexpr Place kPlaces[] = {
      {"Minus", '-'},     {"Equal", '='},        {"BracketLeft", '['}, {"BracketRight", ']'},
      {"Backslash", '\\'}, {"Semicolon", ';'},   {"Quote", '\''},      {"Backquote", '`'},
      {"Comma", ','},     {"Period", '.'},       {"Slash", '/'},       {"Space", ' '},
  };
  for (const Place& place : kPlaces) {
    if (place.code == code) return place.character;
  }
  return std::nullopt;
}

// Ctrl with a key of the typing block, as the PC gives it: the letters 1 to
// 26, Ctrl+[ \ ] 27 to 29, Ctrl+6 (^) 30, Ctrl+- (_) 31, and Ctrl+2 (@) and
// Ctrl+Space NUL 3 as a terminal sends them.
std::optional<Key> ctrlWith(char character) {
  if (character >= 'a' && character <= 'z') return Key::character(static_cast<uint8_t>(character - 'a' + 1));
  switch (character) {
    case '[': return Key::character(27);
    case '\\': return Key::character(28);
    case ']': return Key::character(29);
    case '6': return Key::character(30);
    case '-': return Key::character(31);
    case '2':
    case ' ': return asciiKey(0);
    default: return std::nullopt;
  }
}

// The one character a key string names, or nothing when it names a key (or
// is not UTF-8).
std::optional<char32_t> singleCharacter(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const Utf8Item first = readUtf8(text);
  if (first.kind != Utf8Item::Kind::kCharacter || first.bytes.size() != text.size()) return std::nullopt;
  return first.character;
}

bool isAsciiLetter(char32_t ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); }

char asciiLower(char32_t letter) {
  return static_cast<char>(letter >= 'A' && letter <= 'Z' ? letter - 'A' + 'a' : letter);
}

}  // namespace

std::optional<Key> pcKeyFor(const BrowserKey& event) {
  const ShiftState state = strongestShift(event.shift, event.ctrl, event.alt);
  for (const NamedKey& named : kNamedKeys) {
    if (named.name == event.key) return pcKeyCode(named.key, state);
  }
  // Enter, Backspace and Esc: their characters, and with Alt their places.
  struct ControlKey {
    std::string_view name;
    uint8_t character;
  };
  static constexpr ControlKey kControlKeys[] = {{"Enter", '\r'}, {"Backspace", '\b'}, {"Escape", 27}};
  for (const ControlKey& control : kControlKeys) {
    if (control.name != event.key) continue;
    if (event.alt) return altWithCharacter(control.character);
    return Key::character(control.character);
  }
  // Ctrl+Break, which browsers name Cancel, is Ctrl+C as the keyboard gives
  // it (the break key of the PC's BIOS).
  if (event.key == "Cancel" || (event.ctrl && event.code == "Pause")) return Key::character(3);

  const auto typed = singleCharacter(event.key);
  if (!event.altGraph && (event.ctrl || event.alt)) {
    // A letter a to z as the layout types it; a key that types none (a
    // digit, a sign, a letter of another script) by its place.
    const auto place = typed && isAsciiLetter(*typed) ? std::optional<char>(asciiLower(*typed))
                                                       : usLayoutCharacter(event.code);
    if (!place) return std::nullopt;
    if (event.alt) return altWithCharacter(static_cast<uint8_t>(*place));
    return ctrlWith(*place);
  }
  if (!typed) return std::nullopt;
  const auto code = unicodeToCp437(*typed);
  if (!code) return std::nullopt;
  return Key::character(*code);
}

std::vector<Key> pastedKeys(std::string_view text) {
  std::vector<Key> keys;
  while (!text.empty()) {
    const Utf8Item next = readUtf8(text);
    text.remove_prefix(next.bytes.size());
    if (next.kind != Utf8Item::Kind::kCharacter) continue;  // not UTF-8: dropped, as a character CP437 lacks
    const char32_t ch = next.character;
    if (ch == '\r' || ch == '\n') {
      // CR LF is one line end.
      if (ch == '\r' && !text.empty() && text[0] == '\n') text.remove_prefix(1);
      keys.push_back(Key::character('\r'));
    } else if (ch == '\t') {
      keys.push_back(Key::character('\t'));
    } else if (const auto code = unicodeToCp437(ch)) {
      keys.push_back(Key::character(*code));
    }
  }
  return keys;
}

}  // namespace okq
