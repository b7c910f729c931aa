// The plain-text rules both programs share: letter case as DOS has it, and
// outside text with its controls shown as '?'.
#include <gtest/gtest.h>

#include <string>

#include "plain_text/ascii_case.hh"
#include "plain_text/controls_shown.hh"

namespace okq {
namespace {

TEST(AsciiCase, UpperCasingTouchesOnlyTheAsciiLetters) {
  EXPECT_EQ(asciiUpperCased("c:\\file\\name_1.zip"), "C:\\FILE\\NAME_1.ZIP");
  // e acute (CP437 0x82, UTF-8 C3 A9) and a umlaut (0x84) keep their case: only a-z change.
  EXPECT_EQ(asciiUpperCased("caf\x82 \x84z{}~`@[\xc3\xa9"), "CAF\x82 \x84Z{}~`@[\xc3\xa9");
  EXPECT_EQ(asciiUpperCased(""), "");
}

TEST(AsciiCase, NamesAreEqualIgnoringOnlyTheCaseOfAsciiLetters) {
  EXPECT_TRUE(equalsIgnoringAsciiCase("Tools.Zip", "TOOLS.ZIP"));
  EXPECT_TRUE(equalsIgnoringAsciiCase("", ""));
  EXPECT_FALSE(equalsIgnoringAsciiCase("TOOLS.ZIP", "TOOLS.ZI"));
  EXPECT_FALSE(equalsIgnoringAsciiCase("caf\xc3\xa9", "CAF\xc3\x89")) << "\u00e9 and \u00c9 are not ASCII";
  // '@' and '`' sit just before A and a; '[' and '{' just after Z and z.
  EXPECT_FALSE(equalsIgnoringAsciiCase("@[", "`{"));
  EXPECT_TRUE(isAsciiLetter('a') && isAsciiLetter('Z'));
  EXPECT_FALSE(isAsciiLetter('@') || isAsciiLetter('[') || isAsciiLetter('`') || isAsciiLetter('{'));
}

TEST(ControlsShown, EveryControlShowsAsAQuestionMarkAndEveryCharacterAsItself) {
  struct Case {
    const char* what;
    std::string text;
    std::string inOneLine;   // Keep::None
    std::string withLines;   // Keep::LineControls
  };
  const Case cases[] = {
      {"printable ASCII", "PKZIP: done ~!", "PKZIP: done ~!", "PKZIP: done ~!"},
      {"C0 controls, ESC among them, and DEL", "a\x01\x1b[2J\x07\x7f" "b", "a??[2J??b", "a??[2J??b"},
      {"line controls kept only for lines", "a\r\nb\tc", "a??b?c", "a\r\nb\tc"},
      {"C1 controls (CSI, OSC) as UTF-8", "x\xc2\x9b" "31m\xc2\x9d" "0;t\xc2\x80", "x?31m?0;t?", "x?31m?0;t?"},
      {"characters past the controls", "\xc2\xa0\xc3\xa9\xe2\x94\x80\xf0\x9f\x98\x80",
       "\xc2\xa0\xc3\xa9\xe2\x94\x80\xf0\x9f\x98\x80", "\xc2\xa0\xc3\xa9\xe2\x94\x80\xf0\x9f\x98\x80"},
      {"a raw C1 byte and other stray bytes", "\x9b" "1m\xff\xc0\x80", "?1m???", "?1m???"},
      {"an overlong ESC", "\xc0\x9b" "2J", "??2J", "??2J"},
      {"a surrogate and a code past U+10FFFF", "\xed\xa0\x80|\xf4\x90\x80\x80", "???|????", "???|????"},
      {"a character cut short by another", "\xe2\x94" "A\xc3\n", "?A??", "?A?\n"},
      {"a character cut short at the end", "ok\xe2\x94", "ok?", "ok?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(controlsShown(c.text), c.inOneLine);
    EXPECT_EQ(controlsShown(c.text, ControlsShown::Keep::LineControls), c.withLines);
  }
}

TEST(ControlsShown, ACharacterSplitBetweenPiecesIsJoined) {
  // Split at every byte: the same text as in one piece, nothing shown before it is whole.
  const std::string text = "caf\xc3\xa9 \xe2\x94\x80\xf0\x9f\x98\x80 \xc2\x9b" "1m end";
  const std::string whole = controlsShown(text, ControlsShown::Keep::LineControls);
  for (size_t cut = 0; cut <= text.size(); ++cut) {
    SCOPED_TRACE(cut);
    ControlsShown shown(ControlsShown::Keep::LineControls);
    std::string out;
    shown.push(text.substr(0, cut), out);
    const size_t before = out.size();
    EXPECT_EQ(out, whole.substr(0, before)) << "shown early or wrongly";
    shown.push(text.substr(cut), out);
    shown.finish(out);
    EXPECT_EQ(out, whole);
  }
  ControlsShown byByte(ControlsShown::Keep::None);
  std::string out;
  for (const char c : std::string("\xe2\x94\x80")) {
    EXPECT_EQ(out, "");
    byByte.push(std::string(1, c), out);
  }
  EXPECT_EQ(out, "\xe2\x94\x80");
}

}  // namespace
}  // namespace okq
