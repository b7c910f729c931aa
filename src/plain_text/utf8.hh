// UTF-8 read strictly, the one rule for every text that comes from outside:
// keys, names, a child's output, zip names. A character is the shortest form
// of a code point up to U+10FFFF that is not a surrogate (U+D800 to U+DFFF);
// an overlong form, a surrogate, a code past U+10FFFF, a byte that no
// character starts with and a character cut short are not UTF-8.
//
// Text is read as items: a character, or bytes that are not UTF-8. Where a
// character goes wrong, its lead byte and the continuation bytes that fitted
// it so far are one item that is not UTF-8, and the byte that did not fit is
// read afresh (so one bad byte never hides the character or the control
// after it). What a reader makes of what is not UTF-8 (drops it, shows '?',
// reads it in another code page, keeps the bytes) is its own rule.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace okq {

struct Utf8Item {
  enum class Kind {
    kCharacter,  // a character: `character` is its code point
    kNotUtf8,    // one byte, or a character's start that the next byte broke off
    kCut,        // the start of a character that the text ends in
  };
  Kind kind = Kind::kNotUtf8;
  char32_t character = 0;
  std::string_view bytes;  // the item's bytes
};

// The item a text that is not empty starts with.
Utf8Item readUtf8(std::string_view text);

// Each item of a whole text in turn, to sink(const Utf8Item&).
template <typename Sink>
void readUtf8Items(std::string_view text, Sink&& sink) {
  while (!text.empty()) {
    const Utf8Item item = readUtf8(text);
    sink(item);
    text.remove_prefix(item.bytes.size());
  }
}

// Whether the whole text is UTF-8 (an empty one is).
bool isUtf8(std::string_view text);

// Where the character that the end of the text cuts short starts; the size
// when the text ends with a whole item.
size_t cutCharacterStart(std::string_view text);

// The first place at or after `at` (at most the size) where an item starts,
// so that a text cut there keeps no piece of a character.
size_t itemStartFrom(std::string_view text, size_t at);

// The same reading for text that comes in pieces (keys, a child's output):
// each item goes to the sink as soon as it is whole, whatever the pieces,
// so a text in one push and byte by byte gives the same items.
class Utf8Reader {
 public:
  // Reads the next piece; sink(const Utf8Item&) takes each item, whose bytes
  // stay valid until the sink returns. A character the piece ends inside
  // waits for the next piece.
  template <typename Sink>
  void push(std::string_view bytes, Sink&& sink);

  // The end of the text: a character left unfinished goes to the sink as a
  // cut one.
  template <typename Sink>
  void finish(Sink&& sink);

  // The start of a character that waits for the rest of it.
  std::string_view pending() const { return {pending_.data(), pendingSize_}; }

 private:
  // Joins a byte to the pending character. What it completes or breaks off
  // goes to `done` (nothing while the character goes on); false when the
  // byte broke it off and is to be read afresh.
  bool join(char byte, std::optional<Utf8Item>& done);

  std::array<char, 4> pending_{};
  size_t pendingSize_ = 0;
};

template <typename Sink>
void Utf8Reader::push(std::string_view bytes, Sink&& sink) {
  while (pendingSize_ > 0 && !bytes.empty()) {
    std::optional<Utf8Item> done;
    if (join(bytes.front(), done)) bytes.remove_prefix(1);
    if (done) sink(*done);
  }
  while (!bytes.empty()) {
    const Utf8Item item = readUtf8(bytes);
    if (item.kind == Utf8Item::Kind::kCut) {
      item.bytes.copy(pending_.data(), item.bytes.size());
      pendingSize_ = item.bytes.size();
      return;
    }
    sink(item);
    bytes.remove_prefix(item.bytes.size());
  }
}

template <typename Sink>
void Utf8Reader::finish(Sink&& sink) {
  if (pendingSize_ == 0) return;
  const Utf8Item cut{Utf8Item::Kind::kCut, 0, pending()};
  pendingSize_ = 0;
  sink(cut);
}

}  // namespace okq
