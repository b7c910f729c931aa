// How a member's bytes become raw deflate: behind this, so that a host
// brings the compressor it has. Here: zlib, in pieces on a few threads in
// a fixed amount of memory (the Linux and Windows programs); and a
// compressor of whole inputs that a host may offer instead (a browser's
// CompressionStream("deflate-raw"), awaited until done), which needs no
// zlib: the CRC-32 is counted by this archiver's own table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace okq::pkzip {

// The bytes of a file, read to their end (0); throws on a failure.
using ReadSome = std::function<std::size_t(char*, std::size_t)>;
// Where the deflated bytes go, piece by piece.
using WriteOut = std::function<void(std::string_view)>;

struct Deflated {
  std::uint32_t crc = 0;
  std::uint64_t size = 0;            // bytes read
  std::uint64_t compressedSize = 0;  // bytes written
};

class Deflater {
 public:
  virtual ~Deflater() = default;
  // Reads `readSome` to its end and hands `write` one raw deflate stream,
  // ended by its final block.
  virtual Deflated deflate(const ReadSome& readSome, const WriteOut& write) const = 0;
};

// zlib's deflate at its default level: the file in pieces of 128 KiB, each
// primed with the 32 KiB before it, a few at once on threads of their own.
const Deflater& zlibDeflater();

// A compressor of a whole input into one raw deflate stream, final block
// and all, that returns when it is done (it may block its caller while it
// waits). The file is read whole into memory first.
class WholeInputDeflater : public Deflater {
 public:
  using Compress = std::function<std::string(std::string_view input)>;
  explicit WholeInputDeflater(Compress compress) : compress_(std::move(compress)) {}
  Deflated deflate(const ReadSome& readSome, const WriteOut& write) const override;

 private:
  Compress compress_;
};

// The zip CRC-32 (reflected, 0xEDB88320) of `bytes`, continuing from `crc`.
std::uint32_t crc32Of(std::uint32_t crc, std::string_view bytes);

}  // namespace okq::pkzip
