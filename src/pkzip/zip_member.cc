#include "pkzip/zip_member.hh"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

#include "pkzip/refusal.hh"
#include "pkzip/zip_directory.hh"

namespace okq::pkzip {

namespace {

constexpr std::uint16_t kDeflated = 8;
constexpr std::uint16_t kUtf8Name = 1 << 11;
constexpr std::uint16_t kMadeByUnix = 3 << 8 | 30;
constexpr std::uint16_t kExtendedTimeId = 0x5455;
constexpr std::uint16_t kZip64ExtraId = 0x0001;

bool isUtf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead >> 5 == 6 ? 2 : lead >> 4 == 14 ? 3 : lead >> 3 == 30 ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

// A name with bytes above 127 is marked as UTF-8 when it is that; readers
// take an unmarked one as CP437.
std::uint16_t flagsFor(const NewMember& member) {
  for (const char c : member.name) {
    if (static_cast<unsigned char>(c) >= 0x80) return isUtf8(member.name) ? kUtf8Name : 0;
  }
  return 0;
}

// MS-DOS date and time, in local time as readers expect; before 1980 the
// field cannot say it, so it says 1980.
void putDosTime(std::string& out, std::time_t mtime) {
  std::tm local{};
  if (localtime_r(&mtime, &local) == nullptr || local.tm_year < 80) {
    local = std::tm{};
    local.tm_year = 80;
    local.tm_mday = 1;
  }
  putLittle(out, static_cast<unsigned>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2), 2);
  putLittle(out, static_cast<unsigned>((local.tm_year - 80) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday), 2);
}

// The Unix modification time exactly, in both headers.
void putExtendedTime(std::string& out, std::time_t mtime) {
  putLittle(out, kExtendedTimeId, 2);
  putLittle(out, 5, 2);
  putLittle(out, 1, 1);  // the modification time follows
  putLittle(out, static_cast<std::uint64_t>(mtime), 4);
}

bool sizesNeedZip64(const NewMember& member) {
  return member.size >= kMax32 || member.deflated.size() >= kMax32;
}

void putCommonFields(std::string& out, const NewMember& member, bool zip64) {
  putLittle(out, zip64 ? 45 : 20, 2);
  putLittle(out, flagsFor(member), 2);
  putLittle(out, kDeflated, 2);
  putDosTime(out, member.mtime);
  putLittle(out, member.crc, 4);
}

}  // namespace

NewMember makeMember(std::string name, const std::string& bytes, std::uint32_t mode, std::time_t mtime) {
  NewMember member{std::move(name), 0, bytes.size(), {}, mode, mtime, 0};
  member.crc = static_cast<std::uint32_t>(
      crc32_z(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
  z_stream stream{};
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::bad_alloc();
  }
  member.deflated.resize(deflateBound(&stream, bytes.size()));
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.next_out = reinterpret_cast<Bytef*>(member.deflated.data());
  int result = Z_OK;
  // zlib counts in 32 bits: a file of 4 GiB or more goes in in pieces.
  std::size_t left = bytes.size();
  do {
    if (stream.avail_in == 0) {
      const auto piece = static_cast<uInt>(std::min<std::size_t>(left, 1u << 30));
      stream.avail_in = piece;
      left -= piece;
    }
    stream.avail_out = static_cast<uInt>(
        std::min<std::size_t>(member.deflated.size() - stream.total_out, 1u << 30));
    result = deflate(&stream, left == 0 ? Z_FINISH : Z_NO_FLUSH);
  } while (result == Z_OK);
  member.deflated.resize(stream.total_out);
  deflateEnd(&stream);
  if (result != Z_STREAM_END) throw std::runtime_error("the compressor failed");
  return member;
}

std::string localHeader(const NewMember& member) {
  const bool zip64 = sizesNeedZip64(member);
  std::string out;
  putLittle(out, 0x04034b50, 4);
  putCommonFields(out, member, zip64);
  putLittle(out, zip64 ? kMax32 : member.deflated.size(), 4);
  putLittle(out, zip64 ? kMax32 : member.size, 4);
  putLittle(out, member.name.size(), 2);
  putLittle(out, 9 + (zip64 ? 20 : 0), 2);
  out += member.name;
  putExtendedTime(out, member.mtime);
  if (zip64) {
    putLittle(out, kZip64ExtraId, 2);
    putLittle(out, 16, 2);
    putLittle(out, member.size, 8);
    putLittle(out, member.deflated.size(), 8);
  }
  return out;
}

std::string centralRecord(const NewMember& member) {
  const bool bigSizes = sizesNeedZip64(member);
  const bool farOffset = member.localOffset >= kMax32;
  std::string out;
  putLittle(out, 0x02014b50, 4);
  putLittle(out, kMadeByUnix, 2);
  putCommonFields(out, member, bigSizes || farOffset);
  putLittle(out, bigSizes ? kMax32 : member.deflated.size(), 4);
  putLittle(out, bigSizes ? kMax32 : member.size, 4);
  putLittle(out, member.name.size(), 2);
  const std::size_t zip64Size = (bigSizes ? 16 : 0) + (farOffset ? 8 : 0);
  putLittle(out, 9 + (zip64Size > 0 ? 4 + zip64Size : 0), 2);
  putLittle(out, 0, 2);  // comment
  putLittle(out, 0, 2);  // disk
  putLittle(out, 0, 2);  // internal attributes
  putLittle(out, static_cast<std::uint64_t>(member.mode & 0xFFFF) << 16, 4);
  putLittle(out, farOffset ? kMax32 : member.localOffset, 4);
  out += member.name;
  putExtendedTime(out, member.mtime);
  if (zip64Size > 0) {
    putLittle(out, kZip64ExtraId, 2);
    putLittle(out, zip64Size, 2);
    if (bigSizes) {
      putLittle(out, member.size, 8);
      putLittle(out, member.deflated.size(), 8);
    }
    if (farOffset) putLittle(out, member.localOffset, 8);
  }
  return out;
}

}  // namespace okq::pkzip
