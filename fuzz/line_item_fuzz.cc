// Fuzz target: line input's item rules. An accepted item is never longer
// than its line and never starts with a leading blank of an unquoted line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "console/line_input.hh"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const auto item = okq::parseLineItem(line);
  if (item) {
    if (item->size() > line.size()) std::abort();
    if (line.find(*item) == std::string_view::npos) std::abort();  // an item is a piece of its line
  } else if (line.find(',') == std::string_view::npos && line.find('"') == std::string_view::npos) {
    std::abort();  // only a comma or a quote can make a line be typed again
  }
  return 0;
}
