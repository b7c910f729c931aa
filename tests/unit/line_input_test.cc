// The item rules of line input.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "console/line_input.hh"

namespace okq {
namespace {

struct ItemCase {
  std::string line;
  std::optional<std::string> item;  // nullopt: "Redo from start"
};

TEST(LineItem, FollowsTheRulesOfOneStringItem) {
  // A quote delimits only when it is the first nonblank character, so x"y" keeps its quotes, while
  // a comma outside quotes or any text after a closing quote gives nullopt. Leading tabs and
  // newlines are dropped like blanks, but a trailing tab stays.
  const ItemCase cases[] = {
      {"c:\\files\\tools.zip", "c:\\files\\tools.zip"},
      {"   lead.zip", "lead.zip"},
      {"\t\n lead.zip", "lead.zip"},
      {"trail.zip   ", "trail.zip"},
      {"in ner.zip", "in ner.zip"},
      {"  a b  ", "a b"},
      {"", ""},
      {"     ", ""},
      {"\"\"", ""},
      {"\"a,b.zip\"", "a,b.zip"},
      {"  \"quoted\"  ", "quoted"},
      {"\"  keeps blanks  \"", "  keeps blanks  "},
      {"\"no close", "no close"},
      {"a,b", std::nullopt},
      {",", std::nullopt},
      {"name,", std::nullopt},
      {"\"q\"x", std::nullopt},
      {"\"q\",", std::nullopt},
      {"x\"y\"", "x\"y\""},
      {"tab\t", "tab\t"},
  };
  for (const auto& tc : cases) {
    // The brackets make leading and trailing blanks visible in a failure message.
    SCOPED_TRACE("line: [" + tc.line + "]");
    EXPECT_EQ(parseLineItem(tc.line), tc.item);
  }
}

}  // namespace
}  // namespace okq
