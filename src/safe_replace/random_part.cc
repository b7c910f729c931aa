// The random part of a new file's name, alike on every host.
#include <chrono>
#include <cstdint>
#include <iterator>
#include <random>

#include "safe_replace/safe_replace.hh"

namespace okq::safe_replace {

std::string randomPart() {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string part;
  try {
    std::random_device device;
    for (int i = 0; i < 6; ++i) part += kLetters[device() % (std::size(kLetters) - 1)];
  } catch (const std::exception&) {
    // No source of randomness: the clock still keeps two runs apart, and
    // the exclusive create keeps anyone else's file safe.
    std::uint64_t seed = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                         reinterpret_cast<std::uintptr_t>(&part);
    part.clear();
    for (int i = 0; i < 6; ++i, seed /= std::size(kLetters) - 1) part += kLetters[seed % (std::size(kLetters) - 1)];
  }
  return part;
}

}  // namespace okq::safe_replace
