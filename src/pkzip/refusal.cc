#include "pkzip/refusal.hh"

#include <cstring>

namespace okq::pkzip {

std::string shown(std::string_view name) {
  std::string text(name);
  for (char& c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) c = '?';
  }
  return text;
}

std::string errnoText(int error) { return std::strerror(error); }

}  // namespace okq::pkzip
