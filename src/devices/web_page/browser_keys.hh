// A browser's KeyboardEvent mapped onto the PC keyboard (console/pc_keyboard.hh):
// its key (the character typed, or the key's name) and its code (the key's
// place on a US keyboard), with the shift keys held. Plain C++, so that the
// tests run it natively.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "console/key.hh"

namespace okq {

struct BrowserKey {
  std::string_view key;   // KeyboardEvent.key: "a", "F1", "ArrowUp", "Enter"
  std::string_view code;  // KeyboardEvent.code: "KeyA", "Digit1", "Pause"
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  // AltGr held (getModifierState("AltGraph")): the character it types is a
  // character, whatever Ctrl and Alt say (Windows reports AltGr as both).
  bool altGraph = false;
};

// The PC key, or nothing for a key the PC has no code for (a shift key on
// its own, a dead key, a character outside code page 437): the page then
// leaves the event to the browser.
std::optional<Key> pcKeyFor(const BrowserKey& event);

// Pasted text (UTF-8) as the keys that type it: a line end (CR LF, LF or
// CR) is Enter, a tab is Tab, a character its CP437 code; a character
// outside code page 437 and any other control is dropped.
std::vector<Key> pastedKeys(std::string_view text);

}  // namespace okq
