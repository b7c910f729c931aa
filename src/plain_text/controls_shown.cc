#include "plain_text/controls_shown.hh"

namespace okq {
namespace {

bool isLineControl(char32_t character) { return character == '\r' || character == '\n' || character == '\t'; }

// C0 (ESC among them), DEL and C1 (U+0080 to U+009F).
bool isControl(char32_t character) { return character < 0x20 || (character >= 0x7F && character <= 0x9F); }

}  // namespace

// Bytes that are not UTF-8 show as one '?' for each item the reader makes of
// them: a stray byte, or the start of a character that was broken off or
// left unfinished.
void ControlsShown::show(const Utf8Item& item, std::string& out) const {
  if (item.kind != Utf8Item::Kind::kCharacter) {
    out += kShownAs;
  } else if (isControl(item.character) && !(keep_ == Keep::LineControls && isLineControl(item.character))) {
    out += kShownAs;
  } else {
    out += item.bytes;
  }
}

void ControlsShown::push(std::string_view bytes, std::string& out) {
  reader_.push(bytes, [&](const Utf8Item& item) { show(item, out); });
}

void ControlsShown::finish(std::string& out) {
  reader_.finish([&](const Utf8Item& item) { show(item, out); });
}

std::string controlsShown(std::string_view text, ControlsShown::Keep keep) {
  ControlsShown shown(keep);
  std::string out;
  out.reserve(text.size());
  shown.push(text, out);
  shown.finish(out);
  return out;
}

}  // namespace okq
