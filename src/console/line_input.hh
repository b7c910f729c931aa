// The item rules of line input: what a typed line gives as one string item,
// or that it must be typed again.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace okq {

// The one string item of a line, or nothing when the line is refused
// ("Redo from start"): a comma outside quotes, or text after a closing quote.
std::optional<std::string> parseLineItem(std::string_view line);

}  // namespace okq
