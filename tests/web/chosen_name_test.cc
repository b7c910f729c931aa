// The chosen archive's name in the run's folder: one the prompt can be given
// and the archiver's lookup finds, and the line that types it, read back by
// the prompt's own item rules.
#include "hosts/web/chosen_name.hh"

#include <gtest/gtest.h>

#include "console/cp437.hh"
#include "console/line_input.hh"
#include "plain_text/ascii_case.hh"

namespace okq {
namespace {

struct NameCase {
  const char* chosen;
  const char* folderName;
  const char* typed;
};

const NameCase kNames[] = {
    // Code page 437 has these: kept, letter case and all.
    {"tools.zip", "tools.zip", "tools.zip"},
    {"Caf\u00e9 \u00dc.zip", "Caf\u00e9 \u00dc.zip", "Caf\u00e9 \u00dc.zip"},
    {"a\"b.zip", "a\"b.zip", "a\"b.zip"},
    // No CP437 form, a control, bytes that are not UTF-8, a backslash.
    {"prix\u20ac.zip", "prix_.zip", "prix_.zip"},
    {"\u65e5\u672c.zip", "__.zip", "__.zip"},
    {"tab\there.zip", "tab_here.zip", "tab_here.zip"},
    {"bad\xff\xfe.zip", "bad__.zip", "bad__.zip"},
    {"dir\\tools.zip", "dir_tools.zip", "dir_tools.zip"},
    // A drive letter to the archiver; a colon elsewhere is a character.
    {"c:tools.zip", "c_tools.zip", "c_tools.zip"},
    {"tools:1.zip", "tools:1.zip", "tools:1.zip"},
    // Typed without a dot, the name gets .ZIP.
    {"backup", "backup.zip", "backup.zip"},
    // The prompt's line: quotes where its items would lose or refuse the name.
    {"a,b.zip", "a,b.zip", "\"a,b.zip\""},
    {" lead.zip", " lead.zip", "\" lead.zip\""},
    {"trail.zip ", "trail.zip ", "\"trail.zip \""},
    {"\"quoted\".zip", "_quoted_.zip", "_quoted_.zip"},
    {"say \"a,b\".zip", "say _a,b_.zip", "\"say _a,b_.zip\""},
};

TEST(ChosenName, IsKeptWhereItCanBeTypedAndFoundAndEveryOtherCharacterBecomesAnUnderscore) {
  for (const NameCase& name : kNames) {
    SCOPED_TRACE(name.chosen);
    const std::string folderName = runFolderName(name.chosen);
    EXPECT_EQ(folderName, name.folderName);
    EXPECT_EQ(lineToType(folderName), name.typed);
  }
}

TEST(ChosenName, TheLineToTypeIsReadByThePromptAsTheFolderName) {
  for (const NameCase& name : kNames) {
    SCOPED_TRACE(name.chosen);
    const std::string folderName = runFolderName(name.chosen);
    // Typed character by character: each has its key's CP437 code.
    const std::string line = utf8ToCp437(lineToType(folderName));
    ASSERT_EQ(line.find('?'), std::string::npos);
    const std::optional<std::string> item = parseLineItem(line);
    ASSERT_TRUE(item.has_value());
    // The prompt upper-cases a to z; the lookup ignores only their case.
    EXPECT_TRUE(equalsIgnoringAsciiCase(cp437ToUtf8(asciiUpperCased(*item)), folderName));
  }
}

}  // namespace
}  // namespace okq
