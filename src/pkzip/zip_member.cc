#include "pkzip/zip_member.hh"

#include <algorithm>
#include <cstdint>

#include "pkzip/refusal.hh"
#include "pkzip/zip_format.hh"
#include "plain_text/utf8.hh"

namespace okq::pkzip {

namespace {

constexpr std::uint16_t kMadeByUnix = 3 << 8 | 30;
// The extended time field: a flags byte, then the modification time.
constexpr std::size_t kExtendedTimeDataSize = 5;
// The zip64 field's data with both sizes, the size and then the compressed size.
constexpr std::size_t kZip64SizesSize = 16;
// From 1601-01-01, where NTFS times start, to 1970-01-01, in seconds.
constexpr std::int64_t kNtfsToUnixSeconds = 11644473600;
constexpr std::uint64_t kNtfsTicksPerSecond = 10'000'000;

// A name with bytes above 127 is marked as UTF-8 when it is that, strictly:
// a reader fails on a marked name that is not, where it takes an unmarked
// one as CP437.
std::uint16_t flagsFor(const NewMember& member) {
  for (const char c : member.name) {
    if (static_cast<unsigned char>(c) >= 0x80) return isUtf8(member.name) ? kUtf8Name : 0;
  }
  return 0;
}

// MS-DOS date and time, in local time as readers expect; the field says
// 1980 to 2107, so an earlier time is given as its first moment and a later
// one as its last.
void putDosTime(std::string& out, std::time_t mtime) {
  std::tm local{};
  if (localtime_r(&mtime, &local) == nullptr) {
    local = std::tm{};
    local.tm_year = mtime < 0 ? 0 : 1000;  // beyond the field either way
  }
  if (local.tm_year < 80) {
    local = std::tm{};
    local.tm_year = 80;
    local.tm_mday = 1;
  } else if (local.tm_year > 207) {
    local = std::tm{};
    local.tm_year = 207;
    local.tm_mon = 11;
    local.tm_mday = 31;
    local.tm_hour = 23;
    local.tm_min = 59;
    local.tm_sec = 58;
  }
  putLittle(out, static_cast<unsigned>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2), 2);
  putLittle(out, static_cast<unsigned>((local.tm_year - 80) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday), 2);
}

// The modification time exactly, the same field in both headers: the
// extended time field where the time fits its 32 bits (before 1970 as a
// negative number); past them, where it would wrap round to 1970, the NTFS
// field, whose 64 bits reach from 1601 far past any file's time, with the
// modification time for access and creation too. A time that neither can
// hold has the DOS time alone.
std::string timeFields(std::time_t mtime) {
  std::string out;
  const std::int64_t seconds = mtime;
  if (seconds >= INT32_MIN && seconds <= std::int64_t{UINT32_MAX}) {
    putLittle(out, kExtendedTimeId, 2);
    putLittle(out, kExtendedTimeDataSize, 2);
    putLittle(out, 1, 1);  // the modification time follows
    putLittle(out, static_cast<std::uint64_t>(seconds), 4);
  } else if (seconds >= -kNtfsToUnixSeconds &&
             static_cast<std::uint64_t>(seconds + kNtfsToUnixSeconds) <= UINT64_MAX / kNtfsTicksPerSecond) {
    const std::uint64_t ticks = static_cast<std::uint64_t>(seconds + kNtfsToUnixSeconds) * kNtfsTicksPerSecond;
    putLittle(out, kNtfsTimeId, 2);
    putLittle(out, kNtfsTimeDataSize, 2);
    putLittle(out, 0, 4);  // reserved
    putLittle(out, kNtfsTimesTag, 2);
    putLittle(out, kNtfsTimesSize, 2);
    for (int time = 0; time < 3; ++time) putLittle(out, ticks, 8);
  }
  return out;
}

void putCommonFields(std::string& out, const NewMember& member, bool zip64) {
  putLittle(out, zip64 ? kVersionZip64 : kVersionDeflate, 2);
  putLittle(out, flagsFor(member), 2);
  putLittle(out, kDeflated, 2);
  putDosTime(out, member.mtime);
  putLittle(out, member.crc, 4);
}

}  // namespace

NewMember newMember(std::string name, std::uint64_t expectedSize, std::uint32_t mode, std::time_t mtime) {
  NewMember member{std::move(name), 0, 0, 0, mode, mtime, 0, false};
  // zlib's bound for raw deflate at its default memory level, the flush
  // that ends each piece, and a margin.
  const std::uint64_t worstCase = expectedSize + (expectedSize >> 12) + (expectedSize >> 13) +
                                  (expectedSize >> 14) + (expectedSize >> 25) + 64;
  member.zip64Sizes = worstCase >= kMax32;
  return member;
}

void deflateMember(NewMember& member, const Deflater& deflater, const ReadSome& readSome, const WriteOut& write) {
  const Deflated deflated = deflater.deflate(readSome, write);
  member.crc = deflated.crc;
  member.size = deflated.size;
  member.compressedSize = deflated.compressedSize;
  if (!member.zip64Sizes && (member.size >= kMax32 || member.compressedSize >= kMax32)) {
    throw Refusal(shown(member.name) + " grew past 4 GiB while PKZIP read it; run PKZIP again once it is written");
  }
}

std::string localHeader(const NewMember& member) {
  const bool zip64 = member.zip64Sizes;
  std::string out;
  putLittle(out, kLocalSignature, 4);
  putCommonFields(out, member, zip64);
  putLittle(out, zip64 ? kMax32 : member.compressedSize, 4);
  putLittle(out, zip64 ? kMax32 : member.size, 4);
  const std::string times = timeFields(member.mtime);
  putLittle(out, member.name.size(), 2);
  putLittle(out, times.size() + (zip64 ? kExtraHeaderSize + kZip64SizesSize : 0), 2);
  out += member.name;
  out += times;
  if (zip64) {
    putLittle(out, kZip64ExtraId, 2);
    putLittle(out, kZip64SizesSize, 2);
    putLittle(out, member.size, 8);
    putLittle(out, member.compressedSize, 8);
  }
  return out;
}

std::string centralRecord(const NewMember& member) {
  const bool bigSizes = member.zip64Sizes;
  const bool farOffset = member.localOffset >= kMax32;
  std::string out;
  putLittle(out, kCentralSignature, 4);
  putLittle(out, kMadeByUnix, 2);
  putCommonFields(out, member, bigSizes || farOffset);
  putLittle(out, bigSizes ? kMax32 : member.compressedSize, 4);
  putLittle(out, bigSizes ? kMax32 : member.size, 4);
  const std::string times = timeFields(member.mtime);
  putLittle(out, member.name.size(), 2);
  const std::size_t zip64Size = (bigSizes ? kZip64SizesSize : 0) + (farOffset ? 8 : 0);
  putLittle(out, times.size() + (zip64Size > 0 ? kExtraHeaderSize + zip64Size : 0), 2);
  putLittle(out, 0, 2);  // comment
  putLittle(out, 0, 2);  // disk
  putLittle(out, 0, 2);  // internal attributes
  putLittle(out, static_cast<std::uint64_t>(member.mode & 0xFFFF) << 16, 4);
  putLittle(out, farOffset ? kMax32 : member.localOffset, 4);
  out += member.name;
  out += times;
  if (zip64Size > 0) {
    putLittle(out, kZip64ExtraId, 2);
    putLittle(out, zip64Size, 2);
    if (bigSizes) {
      putLittle(out, member.size, 8);
      putLittle(out, member.compressedSize, 8);
    }
    if (farOffset) putLittle(out, member.localOffset, 8);
  }
  return out;
}

}  // namespace okq::pkzip
