#include "hosts/web/chosen_name.hh"

#include <algorithm>

#include "console/cp437.hh"
#include "plain_text/ascii_case.hh"
#include "plain_text/utf8.hh"

namespace okq {
namespace {

// The prompt's line keeps such a name whole only in quotes: the line input
// skips the blanks before an item, drops the spaces after it, reads a
// leading quote as an opening one and refuses a comma outside quotes.
bool needsQuotes(std::string_view name) {
  return name.empty() || name.front() == ' ' || name.front() == '"' || name.back() == ' ' ||
         name.find(',') != std::string_view::npos;
}

}  // namespace

std::string runFolderName(std::string_view chosen) {
  std::string name;
  readUtf8Items(chosen, [&name](const Utf8Item& item) {
    const bool typed = item.kind == Utf8Item::Kind::kCharacter && item.character != '\\' &&
                       unicodeToCp437(item.character).has_value();
    if (typed) {
      name += item.bytes;
    } else {
      name += '_';
    }
  });
  if (name.size() >= 2 && isAsciiLetter(name[0]) && name[1] == ':') name[1] = '_';
  if (name.find('.') == std::string::npos) name += ".zip";
  // Inside quotes, a quote would end the name.
  if (needsQuotes(name)) std::replace(name.begin(), name.end(), '"', '_');
  return name;
}

std::string lineToType(std::string_view folderName) {
  if (needsQuotes(folderName)) return "\"" + std::string(folderName) + "\"";
  return std::string(folderName);
}

}  // namespace okq
