// Text from outside the program (a child's standard error, a file name in a
// message) made fit to write to a terminal: read as UTF-8, with every
// control character shown as '?' so that none of them acts on the terminal
// or breaks a line it is put in. The controls are C0 (ESC among them), DEL
// and C1 (U+0080 to U+009F, which some terminals take as CSI, OSC and the
// like); so is every byte that belongs to no well-formed UTF-8 sequence.
// Line controls (CR, LF, TAB) may be let through for text that keeps its
// lines. A character split between two pieces is joined, never shown as two
// wrong ones.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "plain_text/utf8.hh"

namespace okq {

class ControlsShown {
 public:
  enum class Keep { None, LineControls };
  static constexpr char kShownAs = '?';

  explicit ControlsShown(Keep keep) : keep_(keep) {}

  // Appends the next piece of the text, shown, to out; the start of a
  // character that the piece ends in waits for the next one.
  void push(std::string_view bytes, std::string& out);
  // The end of the text: a character left unfinished shows as '?'.
  void finish(std::string& out);

 private:
  void show(const Utf8Item& item, std::string& out) const;

  Keep keep_;
  Utf8Reader reader_;
};

// The whole text at once.
std::string controlsShown(std::string_view text, ControlsShown::Keep keep = ControlsShown::Keep::None);

}  // namespace okq
