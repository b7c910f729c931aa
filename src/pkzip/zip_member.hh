// A member the appender adds: its bytes deflated, with the file's own
// modification time and mode, and the local header and central record that
// describe it. Zip64 fields appear only where a size or an offset needs them.
//
// The file is read once and deflated in pieces through fixed buffers, so a
// file of any size takes the same memory: its local header is written first
// with the CRC and sizes left at zero, and written again in place once they
// are known. Its
// length must not change in between, so whether the sizes need zip64 is
// decided before, from the file's size.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

#include "pkzip/deflater.hh"

namespace okq::pkzip {

struct NewMember {
  std::string name;  // as stored: the bytes of the file's name
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
  std::uint64_t compressedSize = 0;
  std::uint32_t mode = 0;  // the Unix mode
  std::time_t mtime = 0;
  std::uint64_t localOffset = 0;  // recorded offset of its local header
  bool zip64Sizes = false;  // both headers carry the sizes in zip64 fields
};

// A member for a file of `expectedSize` bytes, its sizes still to come:
// zip64 sizes where deflate's worst case for that size reaches 4 GiB.
NewMember newMember(std::string name, std::uint64_t expectedSize, std::uint32_t mode, std::time_t mtime);

// Deflates what `readSome` delivers (0 at its end; it throws on a failure)
// with `deflater` and hands the output to `write` piece by piece, counting
// the CRC and the sizes into `member`. Throws Refusal when the file grew
// past what its headers can say.
void deflateMember(NewMember& member, const Deflater& deflater, const ReadSome& readSome, const WriteOut& write);

std::string localHeader(const NewMember& member);
std::string centralRecord(const NewMember& member);

}  // namespace okq::pkzip
