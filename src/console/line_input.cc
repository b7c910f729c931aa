// One string item, as the PC's line input takes it: blanks before it are
// skipped; a quoted item is the text up to the next quote (or the end of the
// line); an unquoted one runs to the end, trailing spaces dropped. A comma
// outside quotes means a second item, which a one-item read refuses.
#include "console/line_input.hh"

namespace okq {
namespace {

constexpr bool isLeadingBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

}  // namespace

std::optional<std::string> parseLineItem(std::string_view line) {
  size_t pos = 0;
  while (pos < line.size() && isLeadingBlank(line[pos])) ++pos;
  if (pos < line.size() && line[pos] == '"') {
    const size_t close = line.find('"', pos + 1);
    if (close == std::string_view::npos) return std::string(line.substr(pos + 1));
    for (size_t i = close + 1; i < line.size(); ++i) {
      if (!isLeadingBlank(line[i])) return std::nullopt;
    }
    return std::string(line.substr(pos + 1, close - pos - 1));
  }
  std::string_view item = line.substr(pos);
  if (item.find(',') != std::string_view::npos) return std::nullopt;
  const size_t last = item.find_last_not_of(' ');
  return std::string(last == std::string_view::npos ? std::string_view{} : item.substr(0, last + 1));
}

}  // namespace okq
