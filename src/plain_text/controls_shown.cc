#include "plain_text/controls_shown.hh"

#include <cstdint>

namespace okq {
namespace {

// The length of the character a byte starts, 0 for a byte that starts none
// (a continuation byte, or a lead byte of no well-formed sequence).
size_t characterLength(uint8_t lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Whether the byte may follow what is pending: a continuation byte, in the
// narrower range after the lead bytes whose sequences would otherwise be
// overlong, a surrogate or past U+10FFFF.
bool continues(const std::string& pending, uint8_t byte) {
  if ((byte & 0xC0) != 0x80) return false;
  if (pending.size() != 1) return true;
  switch (static_cast<uint8_t>(pending[0])) {
    case 0xE0: return byte >= 0xA0;
    case 0xED: return byte <= 0x9F;
    case 0xF0: return byte >= 0x90;
    case 0xF4: return byte <= 0x8F;
    default: return true;
  }
}

bool isLineControl(uint8_t byte) { return byte == '\r' || byte == '\n' || byte == '\t'; }

}  // namespace

void ControlsShown::showPending(std::string& out) {
  if (pending_.empty()) return;
  out += kShownAs;
  pending_.clear();
  pendingLength_ = 0;
}

void ControlsShown::push(std::string_view bytes, std::string& out) {
  for (const char c : bytes) {
    const auto byte = static_cast<uint8_t>(c);
    if (!pending_.empty()) {
      if (continues(pending_, byte)) {
        pending_ += c;
        if (pending_.size() < pendingLength_) continue;
        // C1 controls are the two-byte sequences C2 80 to C2 9F.
        const bool c1 = pending_.size() == 2 && static_cast<uint8_t>(pending_[0]) == 0xC2 && byte <= 0x9F;
        out += c1 ? std::string(1, kShownAs) : pending_;
        pending_.clear();
        pendingLength_ = 0;
        continue;
      }
      showPending(out);  // the byte starts afresh
    }
    const size_t length = characterLength(byte);
    if (length == 1) {
      const bool control = byte < 0x20 || byte == 0x7F;
      out += control && !(keep_ == Keep::LineControls && isLineControl(byte)) ? kShownAs : c;
    } else if (length == 0) {
      out += kShownAs;
    } else {
      pending_ = c;
      pendingLength_ = length;
    }
  }
}

void ControlsShown::finish(std::string& out) { showPending(out); }

std::string controlsShown(std::string_view text, ControlsShown::Keep keep) {
  ControlsShown shown(keep);
  std::string out;
  out.reserve(text.size());
  shown.push(text, out);
  shown.finish(out);
  return out;
}

}  // namespace okq
