// A member the appender adds: its bytes deflated, with the file's own
// modification time and mode, and the local header and central record that
// describe it. Zip64 fields appear only where a size or an offset needs them.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace okq::pkzip {

struct NewMember {
  std::string name;  // as stored: the bytes of the file's name
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
  std::string deflated;
  std::uint32_t mode = 0;  // the Unix mode
  std::time_t mtime = 0;
  std::uint64_t localOffset = 0;  // recorded offset of its local header
};

NewMember makeMember(std::string name, const std::string& bytes, std::uint32_t mode, std::time_t mtime);

std::string localHeader(const NewMember& member);
std::string centralRecord(const NewMember& member);

}  // namespace okq::pkzip
