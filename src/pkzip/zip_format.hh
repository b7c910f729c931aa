// The zip structures as they stand on disk: their signatures, sizes and the
// offsets of the fields the appender reads or writes, each counted from the
// start of its record, and the little-endian form every field has. The
// names follow the records' own: the end of central directory record (End),
// the zip64 end record and its locator, a central directory record
// (Central), a local header (Local) and the extra fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace okq::pkzip {

inline constexpr std::uint32_t kMax32 = 0xFFFFFFFFu;
inline constexpr std::uint16_t kMax16 = 0xFFFFu;

// The end of central directory record; its comment follows it.
inline constexpr std::uint32_t kEndSignature = 0x06054b50;
inline constexpr std::size_t kEndSize = 22;
inline constexpr std::size_t kEndDiskAt = 4;
inline constexpr std::size_t kEndDirectoryDiskAt = 6;
inline constexpr std::size_t kEndEntriesHereAt = 8;
inline constexpr std::size_t kEndEntriesAt = 10;
inline constexpr std::size_t kEndDirectorySizeAt = 12;
inline constexpr std::size_t kEndDirectoryOffsetAt = 16;
inline constexpr std::size_t kEndCommentSizeAt = 20;

// The zip64 end of central directory locator, just before the classic record.
inline constexpr std::uint32_t kLocatorSignature = 0x07064b50;
inline constexpr std::size_t kLocatorSize = 20;
inline constexpr std::size_t kLocatorEndDiskAt = 4;
inline constexpr std::size_t kLocatorEndOffsetAt = 8;
inline constexpr std::size_t kLocatorDisksAt = 16;

// The zip64 end of central directory record. Its size field counts what
// follows that field.
inline constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
inline constexpr std::size_t kZip64EndSize = 56;
inline constexpr std::size_t kZip64EndCountedFrom = 12;
inline constexpr std::size_t kZip64EndDiskAt = 16;
inline constexpr std::size_t kZip64EndDirectoryDiskAt = 20;
inline constexpr std::size_t kZip64EndEntriesHereAt = 24;
inline constexpr std::size_t kZip64EndEntriesAt = 32;
inline constexpr std::size_t kZip64EndDirectorySizeAt = 40;
inline constexpr std::size_t kZip64EndDirectoryOffsetAt = 48;

// A central directory record; its name, extra fields and comment follow it.
inline constexpr std::uint32_t kCentralSignature = 0x02014b50;
inline constexpr std::size_t kCentralSize = 46;
inline constexpr std::size_t kCentralFlagsAt = 8;
inline constexpr std::size_t kCentralCompressedSizeAt = 20;
inline constexpr std::size_t kCentralSizeAt = 24;
inline constexpr std::size_t kCentralNameSizeAt = 28;
inline constexpr std::size_t kCentralExtraSizeAt = 30;
inline constexpr std::size_t kCentralCommentSizeAt = 32;
inline constexpr std::size_t kCentralDiskAt = 34;
inline constexpr std::size_t kCentralLocalOffsetAt = 42;

// A local header; its name and extra fields follow it.
inline constexpr std::uint32_t kLocalSignature = 0x04034b50;
inline constexpr std::size_t kLocalSize = 30;

// An extra field: its id and the size of its data, then the data.
inline constexpr std::size_t kExtraHeaderSize = 4;
inline constexpr std::uint16_t kZip64ExtraId = 0x0001;
inline constexpr std::uint16_t kExtendedTimeId = 0x5455;

// The NTFS field: 4 reserved bytes, then tag 1 with its size and the
// modification, access and creation times, each counted in 100 ns from
// 1601-01-01 UTC.
inline constexpr std::uint16_t kNtfsTimeId = 0x000a;
inline constexpr std::uint16_t kNtfsTimesTag = 1;
inline constexpr std::size_t kNtfsTimesSize = 24;
inline constexpr std::size_t kNtfsTimeDataSize = 4 + 4 + kNtfsTimesSize;

// The Unicode Path field: its version, the CRC-32 of the header's name it
// stands for, then that name in UTF-8.
inline constexpr std::uint16_t kUnicodePathId = 0x7075;
inline constexpr std::uint8_t kUnicodePathVersion = 1;
inline constexpr std::size_t kUnicodePathCrcAt = 1;
inline constexpr std::size_t kUnicodePathNameAt = 5;

// The general purpose flag that marks a name as UTF-8, and the deflate method.
inline constexpr std::uint16_t kUtf8Name = 1 << 11;
inline constexpr std::uint16_t kDeflated = 8;

// The version needed to extract: deflate, and zip64 fields.
inline constexpr std::uint16_t kVersionDeflate = 20;
inline constexpr std::uint16_t kVersionZip64 = 45;

inline void putLittle(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

inline std::uint64_t getLittle(std::string_view bytes, std::size_t at, int width) {
  std::uint64_t value = 0;
  for (int i = width; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

}  // namespace okq::pkzip
