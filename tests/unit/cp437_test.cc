// Code page 437 at the host boundary: every code from 128 up shows as its
// Unicode glyph and, typed back as UTF-8, is that same code again; the
// controls 0-31 and 127 show their PC picture glyphs but arrive as keys, never
// as characters typed through their pictures.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "console/cp437.hh"
#include "console/key.hh"
#include "devices/terminal_input/key_decoder.hh"

namespace okq {
namespace {

// The keys a burst of bytes decodes to, the escape timeout included.
std::vector<Key> keysFor(const std::string& bytes) {
  KeyDecoder decoder;
  std::vector<Key> keys;
  decoder.push(bytes, 0, keys);
  decoder.flush(KeyDecoder::kEscapeTimeoutMicros, keys);
  return keys;
}

std::string utf8(char32_t ch) {
  std::string out;
  appendUtf8(out, ch);
  return out;
}

std::string codeText(int code) { return "code " + std::to_string(code); }

TEST(Cp437, EveryCodeFrom128MapsToItsGlyphAndBackToItself) {
  for (int code = 128; code < 256; ++code) {
    SCOPED_TRACE(codeText(code));
    const auto byte = static_cast<uint8_t>(code);
    const char32_t glyph = cp437ToUnicode(byte);
    EXPECT_GE(glyph, 0xA0u);  // never ASCII, never a C1 control
    EXPECT_EQ(unicodeToCp437(glyph), std::optional<uint8_t>(byte));
    EXPECT_EQ(cp437ToUtf8(std::string(1, static_cast<char>(byte))), utf8(glyph));
    // Typed on a UTF-8 terminal, the glyph is that one character key.
    EXPECT_EQ(keysFor(utf8(glyph)), std::vector<Key>{Key::character(byte)});
  }
}

TEST(Cp437, TheDrawingCodesShowTheirGlyphsInUtf8) {
  struct Case {
    int code;
    char32_t glyph;
    const char* utf8;
  };
  const Case cases[] = {
      {219, 0x2588, "\xE2\x96\x88"},  // full block
      {218, 0x250C, "\xE2\x94\x8C"},  // single-line corners
      {191, 0x2510, "\xE2\x94\x90"},
      {192, 0x2514, "\xE2\x94\x94"},
      {217, 0x2518, "\xE2\x94\x98"},
      {196, 0x2500, "\xE2\x94\x80"},  // horizontal line
      {179, 0x2502, "\xE2\x94\x82"},  // vertical line
      {128, 0x00C7, "\xC3\x87"},      // the first and last codes of the upper half
      {255, 0x00A0, "\xC2\xA0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(codeText(c.code));
    const auto byte = static_cast<uint8_t>(c.code);
    EXPECT_EQ(cp437ToUnicode(byte), c.glyph);
    EXPECT_EQ(cp437ToUtf8(std::string(1, static_cast<char>(byte))), c.utf8);
  }
}

TEST(Cp437, ControlCodesShowPicturesButComeOnlyAsKeys) {
  std::vector<int> controls;
  for (int code = 0; code < 32; ++code) controls.push_back(code);
  controls.push_back(127);

  for (int code : controls) {
    SCOPED_TRACE(codeText(code));
    const auto byte = static_cast<uint8_t>(code);
    const char32_t glyph = cp437ToUnicode(byte);
    // A cell holding a control shows a picture, never the control itself.
    EXPECT_TRUE(glyph >= 0x20 && glyph != 0x7F);
    // A control is a key, not a character: no code point gives it back.
    EXPECT_EQ(unicodeToCp437(static_cast<char32_t>(code)), std::nullopt);
    // Typing the picture does not type the control: 1-31 and 127 have
    // pictures outside the code page's characters and are dropped; code 0
    // shows as a blank, which types a blank.
    const std::vector<Key> typedPicture = keysFor(utf8(glyph));
    if (code == 0) {
      EXPECT_EQ(typedPicture, std::vector<Key>{Key::character(' ')});
    } else {
      EXPECT_TRUE(typedPicture.empty());
    }
    // Names and command lines handed to the host keep the byte as it is.
    EXPECT_EQ(cp437ToUtf8(std::string(1, static_cast<char>(byte))), std::string(1, static_cast<char>(byte)));

    // The byte itself, as a terminal sends it, is the PC's key: NUL is
    // Ctrl+Space (Ctrl+2's scan code 3), DEL is Backspace, a lone ESC is
    // Escape once the timeout passes, and every other control is its own code.
    Key expected = Key::character(byte);
    if (code == 0) expected = Key::extended(3);
    if (code == 127) expected = Key::character(8);
    EXPECT_EQ(keysFor(std::string(1, static_cast<char>(byte))), std::vector<Key>{expected});
  }

  // The PC's pictures for a few of them.
  EXPECT_EQ(cp437ToUnicode(0), U' ');
  EXPECT_EQ(cp437ToUnicode(1), U'\u263A');
  EXPECT_EQ(cp437ToUnicode(13), U'\u266A');
  EXPECT_EQ(cp437ToUnicode(27), U'\u2190');
  EXPECT_EQ(cp437ToUnicode(31), U'\u25BC');
  EXPECT_EQ(cp437ToUnicode(127), U'\u2302');
}

// Host text shown on the screen (a signal's name, the archiver's lines):
// a tab as a blank, and a '?' for a character the code page lacks and for
// each byte that is not UTF-8, so that the text keeps its width in bytes.
TEST(Cp437, HostTextShowsEachByteThatIsNotUtf8AsAQuestionMark) {
  const std::pair<std::string, std::string> cases[] = {
      {"caf\xc3\xa9\t\xe2\x96\x91", "caf\x82 \xb0"},
      {"\xe2\x82\xac\xf0\x9f\x98\x80", "??"},
      {"\xc0\xaf|\xed\xa0\x80|\xf4\x90\x80\x80", "??|???|????"},
      {"\xe2\x94" "A\xe2\x94", "??A??"},
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(utf8ToCp437(text), shown) << text;
}

}  // namespace
}  // namespace okq
