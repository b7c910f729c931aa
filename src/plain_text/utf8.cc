#include "plain_text/utf8.hh"

#include <cstdint>

namespace okq {
namespace {

// The length of the character a byte starts, 0 for a byte that starts none:
// a continuation byte, or C0, C1 and F5 to FF, which could start only
// overlong forms or codes past U+10FFFF.
size_t lengthStartedBy(uint8_t lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Whether the byte continues the character at its place `at`. The second
// byte's range is narrower after the lead bytes whose characters would
// otherwise take overlong forms, surrogates or codes past U+10FFFF.
bool continues(uint8_t lead, size_t at, uint8_t byte) {
  uint8_t low = 0x80;
  uint8_t high = 0xBF;
  if (at == 1) {
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  }
  return byte >= low && byte <= high;
}

bool isContinuation(char byte) { return (static_cast<uint8_t>(byte) & 0xC0) == 0x80; }

}  // namespace

Utf8Item readUtf8(std::string_view text) {
  using Kind = Utf8Item::Kind;
  if (text.empty()) return {Kind::kCut, 0, text};
  const auto lead = static_cast<uint8_t>(text[0]);
  const size_t length = lengthStartedBy(lead);
  if (length == 0) return {Kind::kNotUtf8, 0, text.substr(0, 1)};
  char32_t character = length == 1 ? lead : lead & (0x7F >> length);
  for (size_t at = 1; at < length; ++at) {
    if (at == text.size()) return {Kind::kCut, 0, text};
    const auto byte = static_cast<uint8_t>(text[at]);
    if (!continues(lead, at, byte)) return {Kind::kNotUtf8, 0, text.substr(0, at)};
    character = (character << 6) | (byte & 0x3F);
  }
  return {Kind::kCharacter, character, text.substr(0, length)};
}

bool isUtf8(std::string_view text) {
  while (!text.empty()) {
    const Utf8Item item = readUtf8(text);
    if (item.kind != Utf8Item::Kind::kCharacter) return false;
    text.remove_prefix(item.bytes.size());
  }
  return true;
}

// A character cut short keeps at most three bytes, its lead byte first.
size_t cutCharacterStart(std::string_view text) {
  for (size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    const size_t start = text.size() - back;
    if (isContinuation(text[start])) continue;
    return readUtf8(text.substr(start)).kind == Utf8Item::Kind::kCut ? start : text.size();
  }
  return text.size();
}

// An item over `at` starts at most three bytes before it, and every byte
// but a continuation byte starts one; from there the items are read on.
size_t itemStartFrom(std::string_view text, size_t at) {
  if (at >= text.size()) return text.size();
  size_t start = at;
  while (start > 0 && at - start < 3 && isContinuation(text[start])) --start;
  while (start < at) start += readUtf8(text.substr(start)).bytes.size();
  return start;
}

bool Utf8Reader::join(char byte, std::optional<Utf8Item>& done) {
  pending_[pendingSize_] = byte;
  const Utf8Item item = readUtf8({pending_.data(), pendingSize_ + 1});
  if (item.kind == Utf8Item::Kind::kCut) {
    ++pendingSize_;
    return true;
  }
  // What was pending is the start of a character, so the byte either ends
  // it or is what breaks it off.
  pendingSize_ = 0;
  done = item;
  return item.kind == Utf8Item::Kind::kCharacter;
}

}  // namespace okq
