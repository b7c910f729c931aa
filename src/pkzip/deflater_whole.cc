// The whole-input deflater and the CRC-32 that it counts without zlib.
#include <array>

#include "pkzip/deflater.hh"

namespace okq::pkzip {
namespace {

// Entry n is the byte n after eight shift steps, so crc32Of needs one lookup per byte: entry 128
// reaches 1 after seven shifts and ends as 0xEDB88320.
constexpr std::array<std::uint32_t, 256> kCrcTable = [] {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}();

}  // namespace

// Inverting on entry undoes the inversion on return, so a result can be passed back in to continue
// with the next bytes.
std::uint32_t crc32Of(std::uint32_t crc, std::string_view bytes) {
  crc = ~crc;
  for (const char byte : bytes) crc = kCrcTable[(crc ^ static_cast<unsigned char>(byte)) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

Deflated WholeInputDeflater::deflate(const ReadSome& readSome, const WriteOut& write) const {
  constexpr std::size_t kRead = 64 << 10;
  std::string input;
  // A short read is kept and reading goes on; only a count of 0 ends the input.
  for (;;) {
    const std::size_t at = input.size();
    input.resize(at + kRead);
    const std::size_t count = readSome(input.data() + at, kRead);
    input.resize(at + count);
    if (count == 0) break;
  }
  const std::string output = compress_(input);
  write(output);
  return {crc32Of(0, input), input.size(), output.size()};
}

}  // namespace okq::pkzip
