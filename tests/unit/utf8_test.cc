// The strict UTF-8 reader: which forms are characters and how the rest is
// read, the same for a whole text, in one push and byte by byte.
#include "plain_text/utf8.hh"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace okq {
namespace {

using Kind = Utf8Item::Kind;

// Holds its own copy of the item's bytes, so a collected list stays valid after the reader has
// moved on. Equality covers all three fields, so a wrong byte split fails even where kind and
// character agree.
struct Read {
  Kind kind;
  char32_t character;
  std::string bytes;
  bool operator==(const Read&) const = default;
};

void PrintTo(const Read& read, std::ostream* out) {
  *out << (read.kind == Kind::kCharacter ? "U+" : read.kind == Kind::kCut ? "cut" : "not");
  if (read.kind == Kind::kCharacter) *out << std::hex << std::uppercase << static_cast<uint32_t>(read.character);
  // The mask undoes sign extension: where char is signed, E2 would otherwise print as FFFFFFE2.
  for (const char c : read.bytes) *out << ' ' << std::hex << std::uppercase << (static_cast<unsigned>(c) & 0xFF);
}

Read ch(char32_t character, std::string bytes) { return {Kind::kCharacter, character, std::move(bytes)}; }
// A 0 is expected as the character of every item that is not one, here and in cut(), so the reader
// must leave it 0 there too.
Read bad(std::string bytes) { return {Kind::kNotUtf8, 0, std::move(bytes)}; }
Read cut(std::string bytes) { return {Kind::kCut, 0, std::move(bytes)}; }
Read asRead(const Utf8Item& item) { return {item.kind, item.character, std::string(item.bytes)}; }

// The bytes of the items, joined, must give the text again: the second test adds up their sizes to
// find where each item starts.
struct Case {
  const char* what;
  std::string text;
  std::vector<Read> items;
};

// Bytes that could still begin a character stay together when it breaks off: E2 82 before 'A' is
// one bad item. Where the second byte already rules the character out, as 9F after E0, each byte
// is bad alone. A literal is split before 'A' because \x would take the A as another hex digit.
const Case kCases[] = {
    {"nothing", "", {}},
    {"ASCII, NUL and DEL included", std::string("A\0\x7f", 3), {ch('A', "A"), ch(0, std::string(1, '\0')), ch(0x7F, "\x7f")}},
    {"the first and last two-byte forms", "\xc2\x80\xdf\xbf", {ch(0x80, "\xc2\x80"), ch(0x7FF, "\xdf\xbf")}},
    {"three-byte forms at the edges of the surrogates",
     "\xe0\xa0\x80\xed\x9f\xbf\xee\x80\x80\xef\xbf\xbf",
     {ch(0x800, "\xe0\xa0\x80"), ch(0xD7FF, "\xed\x9f\xbf"), ch(0xE000, "\xee\x80\x80"), ch(0xFFFF, "\xef\xbf\xbf")}},
    {"a byte order mark is a character", "\xef\xbb\xbf", {ch(0xFEFF, "\xef\xbb\xbf")}},
    {"the first and last four-byte forms", "\xf0\x90\x80\x80\xf4\x8f\xbf\xbf",
     {ch(0x10000, "\xf0\x90\x80\x80"), ch(0x10FFFF, "\xf4\x8f\xbf\xbf")}},
    {"stray continuation bytes, each alone", "\x80\xbf\x80\xbfx",
     {bad("\x80"), bad("\xbf"), bad("\x80"), bad("\xbf"), ch('x', "x")}},
    {"bytes that start nothing", "\xc0\xc1\xf5\xfe\xff", {bad("\xc0"), bad("\xc1"), bad("\xf5"), bad("\xfe"), bad("\xff")}},
    {"an overlong NUL and '/'", "\xc0\x80\xc1\xaf", {bad("\xc0"), bad("\x80"), bad("\xc1"), bad("\xaf")}},
    {"an overlong U+07FF", "\xe0\x9f\xbf", {bad("\xe0"), bad("\x9f"), bad("\xbf")}},
    {"an overlong U+FFFF", "\xf0\x8f\xbf\xbf", {bad("\xf0"), bad("\x8f"), bad("\xbf"), bad("\xbf")}},
    {"the first and last surrogate", "\xed\xa0\x80\xed\xbf\xbf",
     {bad("\xed"), bad("\xa0"), bad("\x80"), bad("\xed"), bad("\xbf"), bad("\xbf")}},
    {"a code past U+10FFFF", "\xf4\x90\x80\x80", {bad("\xf4"), bad("\x90"), bad("\x80"), bad("\x80")}},
    {"a lead byte past F4", "\xf5\x80\x80\x80", {bad("\xf5"), bad("\x80"), bad("\x80"), bad("\x80")}},
    {"a character broken off by ASCII", "\xe2\x82" "A\xf0\x9f\x98\x1b",
     {bad("\xe2\x82"), ch('A', "A"), bad("\xf0\x9f\x98"), ch(0x1B, "\x1b")}},
    {"a character broken off by the next one", "\xe2\xc3\xa9", {bad("\xe2"), ch(0xE9, "\xc3\xa9")}},
    {"a character with a continuation too many", "\xc3\xa9\xa9", {ch(0xE9, "\xc3\xa9"), bad("\xa9")}},
    {"a character cut short at the end", "ok\xf0\x9f\x98", {ch('o', "o"), ch('k', "k"), cut("\xf0\x9f\x98")}},
    {"a lead byte alone at the end", "\xe2", {cut("\xe2")}},
    {"an end that no character can continue is not cut", "\xe0\x80", {bad("\xe0"), bad("\x80")}},
};

std::vector<Read> readWhole(std::string_view text) {
  std::vector<Read> items;
  readUtf8Items(text, [&](const Utf8Item& item) { items.push_back(asRead(item)); });
  return items;
}

TEST(Utf8, ReadsEachFormTheSameWholeInOnePushAndByteByByte) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(readWhole(c.text), c.items);

    std::vector<Read> pushed;
    const auto keep = [&](const Utf8Item& item) { pushed.push_back(asRead(item)); };
    Utf8Reader inOnePush;
    inOnePush.push(c.text, keep);
    // Only finish() tells the reader that no more bytes come, which turns a waiting start of a
    // character into a cut one.
    inOnePush.finish(keep);
    EXPECT_EQ(pushed, c.items);

    // The callback appends to this same vector, so it is emptied before the second reader uses it.
    pushed.clear();
    Utf8Reader byByte;
    // The view covers one loop variable that is gone by the next push, so a character spread over
    // pushes must come from bytes the reader kept.
    for (const char byte : c.text) byByte.push(std::string_view(&byte, 1), keep);
    const size_t whole = pushed.size();
    // Taken before finish(), while the bytes still wait. For "ok" and F0 9F 98, two items are out
    // and three bytes pend; finish() then adds the third item.
    const std::string pending(byByte.pending());
    byByte.finish(keep);
    EXPECT_EQ(pushed, c.items);
    EXPECT_EQ(pending, whole < pushed.size() ? pushed.back().bytes : "") << "what waits for more is the cut character";

    bool allCharacters = true;
    for (const Read& item : c.items) allCharacters = allCharacters && item.kind == Kind::kCharacter;
    EXPECT_EQ(isUtf8(c.text), allCharacters);
  }
}

// A text cut anywhere is cut where an item starts, never inside one; and the
// start of a character the end cuts short is found from the end.
TEST(Utf8, FindsWhereItemsStartFromAnyPlaceAndACutCharacterFromTheEnd) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::vector<size_t> starts;
    size_t at = 0;
    for (const Read& item : c.items) {
      starts.push_back(at);
      at += item.bytes.size();
    }
    // The end counts as a start, so every place up to the text's size finds one. E2 82 'A' F0 9F
    // 98 1B gives 0, 2, 3, 6, 7: from place 4 the answer is 6.
    starts.push_back(c.text.size());
    for (size_t place = 0; place <= c.text.size(); ++place) {
      size_t expected = 0;
      for (const size_t start : starts) {
        if (start >= place) {
          expected = start;
          break;
        }
      }
      EXPECT_EQ(itemStartFrom(c.text, place), expected) << "from " << place;
    }
    const bool endsCut = !c.items.empty() && c.items.back().kind == Kind::kCut;
    // The last entry is the text's end, so the one before it is where the last item starts: 2 of
    // 0, 1, 2, 5 for the "ok" text.
    EXPECT_EQ(cutCharacterStart(c.text), endsCut ? starts[starts.size() - 2] : c.text.size());
  }
}

}  // namespace
}  // namespace okq
