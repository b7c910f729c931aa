// The part of a zip archive the appender reads: the end records (the end of
// central directory record, and the zip64 locator and record where there are
// any) and the central directory they point to. Local headers and member
// data are never read; they are copied as they stand.
//
// Offsets inside an archive are counted from where the archive starts. A
// file may hold bytes before its first member (a self-extractor's program,
// say); some writers count offsets from the start of the file and some from
// after those bytes. `bias` is what must be added to a recorded offset to
// find the byte in the file, so that new offsets can be written the same way.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace okq::pkzip {

// Reads the archive's bytes; the zip code itself does no I/O. Throws
// Refusal when the bytes cannot be read.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t size() const = 0;
  // Exactly `length` bytes at `offset`, which lie inside size().
  virtual std::string read(std::uint64_t offset, std::size_t length) const = 0;
};

// One member as its central record describes it. The record's bytes stay in
// CentralDirectory::records; this is where they are and what they say.
struct CentralEntry {
  std::uint32_t recordAt = 0;      // in CentralDirectory::records
  std::uint32_t recordSize = 0;
  std::uint32_t offsetFieldAt = 0;  // where its local header's offset is written
  bool offsetIsZip64 = false;       // 8 bytes in the zip64 extra field, else 4
  std::uint64_t localOffset = 0;    // as recorded (add bias for the file position)
  std::uint64_t compressedSize = 0;
  std::string_view name(const std::string& records) const;
  // The name readers show: that of its Unicode Path field where the field
  // is for this name (it carries the name's CRC-32) and the name is not
  // marked as UTF-8, else its own.
  std::string_view shownName(const std::string& records) const;
};

struct CentralDirectory {
  std::string records;  // the central directory's bytes as read
  std::vector<CentralEntry> entries;
  std::uint64_t start = 0;  // file position of the first central record
  std::uint64_t bias = 0;
  std::string comment;
  // It ends with a zip64 end record and locator, which some readers need
  // to take the members' zip64 fields even where no count or offset does.
  bool zip64End = false;
};

// Throws Refusal naming what is wrong: no end record, a multi-disk archive,
// two end records that lead to different central directories, a central
// directory that does not parse or points outside the file, members whose
// recorded extents overlap, offsets that put the first member's local
// header where there is none.
CentralDirectory readCentralDirectory(const ByteSource& archive);

// "member 3 (b.txt)": the entry at `index` as a message names it.
std::string memberNamed(const CentralDirectory& directory, std::uint32_t index);

// Writes a member's new (recorded) local header offset into its record.
void setLocalOffset(CentralDirectory& directory, const CentralEntry& entry, std::uint64_t offset);

// The end records for a central directory of `entries` records, `size`
// bytes, at recorded offset `offset`: zip64 record and locator first where a
// count or an offset does not fit the classic record, or where `zip64`
// asks for them.
std::string endRecords(std::uint64_t entries, std::uint64_t offset, std::uint64_t size,
                       std::string_view comment, bool zip64 = false);

}  // namespace okq::pkzip
