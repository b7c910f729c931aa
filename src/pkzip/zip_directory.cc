#include "pkzip/zip_directory.hh"

#include <algorithm>
#include <optional>

#include "pkzip/deflater.hh"
#include "pkzip/refusal.hh"
#include "pkzip/zip_format.hh"

namespace okq::pkzip {

namespace {

struct EndRecord {
  std::uint64_t at = 0;  // file position of the record that ends the central directory
  std::uint64_t disk = 0;         // the number of the disk that holds this record
  std::uint64_t entriesHere = 0;  // records on this disk
  std::uint64_t entries = 0;
  std::uint64_t size = 0;
  std::uint64_t offset = 0;
  bool zip64 = false;
  std::string comment;
};

[[noreturn]] void damaged(const std::string& what) { throw DirectoryError(what); }

[[noreturn]] void split() {
  throw MultiDiskError("it is one part of an archive split over several disks");
}

// Every end record's signature in the tail, last first, where a whole
// record fits after it.
std::vector<std::size_t> endSignatures(const std::string& tail) {
  std::vector<std::size_t> found;
  for (std::size_t at = tail.size() - kEndSize + 1; at-- > 0;) {
    if (getLittle(tail, at, 4) == kEndSignature) found.push_back(at);
  }
  return found;
}

std::size_t commentEnd(const std::string& tail, std::size_t at) {
  return at + kEndSize + getLittle(tail, at + kEndCommentSizeAt, 2);
}

// The classic end record: the last one in the tail whose comment ends the
// file, else the last one whose comment fits (bytes after it are dropped),
// else the last one whose comment the file cuts short, which keeps what
// there is of its comment, as unzip reads it.
std::size_t chooseEndRecord(const std::string& tail, const std::vector<std::size_t>& found) {
  std::size_t best = std::string::npos;
  std::size_t cutShort = std::string::npos;
  for (const std::size_t at : found) {
    const std::size_t end = commentEnd(tail, at);
    if (end == tail.size()) return at;
    if (end < tail.size() && best == std::string::npos) best = at;
    if (end > tail.size() && cutShort == std::string::npos) cutShort = at;
  }
  if (best == std::string::npos) best = cutShort;
  if (best == std::string::npos) damaged("no end of central directory record");
  return best;
}

EndRecord endRecordAt(const std::string& tail, std::uint64_t tailAt, std::size_t at) {
  const std::string_view record(tail.data() + at, kEndSize);
  EndRecord end;
  end.at = tailAt + at;
  end.disk = getLittle(record, kEndDiskAt, 2);
  end.entriesHere = getLittle(record, kEndEntriesHereAt, 2);
  end.entries = getLittle(record, kEndEntriesAt, 2);
  end.size = getLittle(record, kEndDirectorySizeAt, 4);
  end.offset = getLittle(record, kEndDirectoryOffsetAt, 4);
  end.comment = tail.substr(at + kEndSize, getLittle(record, kEndCommentSizeAt, 2));
  return end;
}

// Where a zip64 locator stands before the classic record, the zip64 record
// it points to holds the real numbers: the classic fields may hold all
// ones in its place, disk numbers included.
void readZip64End(const ByteSource& archive, EndRecord& end) {
  if (end.at < kLocatorSize + kZip64EndSize) return;
  const std::uint64_t locatorAt = end.at - kLocatorSize;
  const std::string locator = archive.read(locatorAt, kLocatorSize);
  if (getLittle(locator, 0, 4) != kLocatorSignature) return;
  if (getLittle(locator, kLocatorEndDiskAt, 4) != 0 || getLittle(locator, kLocatorDisksAt, 4) > 1) split();
  // Recorded as an offset like any other; with bytes before the archive
  // that the offsets do not count, the record is found right before the
  // locator instead.
  std::uint64_t recordAt = getLittle(locator, kLocatorEndOffsetAt, 8);
  if (recordAt > locatorAt - kZip64EndSize ||
      getLittle(archive.read(recordAt, 4), 0, 4) != kZip64EndSignature) {
    recordAt = locatorAt - kZip64EndSize;
  }
  const std::string record = archive.read(recordAt, kZip64EndSize);
  if (getLittle(record, 0, 4) != kZip64EndSignature) damaged("the zip64 end record is missing");
  end.at = recordAt;
  end.zip64 = true;
  end.disk = getLittle(record, kZip64EndDiskAt, 4);
  end.entriesHere = getLittle(record, kZip64EndEntriesHereAt, 8);
  end.entries = getLittle(record, kZip64EndEntriesAt, 8);
  end.size = getLittle(record, kZip64EndDirectorySizeAt, 8);
  end.offset = getLittle(record, kZip64EndDirectoryOffsetAt, 8);
}

// The end record is on the last disk, so a number other than 0 for its
// own disk is one part of a split archive. On disk 0, the only one, the
// disk it names for the central directory can be no other: a number there
// is wrong, and the directory is taken where the record puts it, as unzip,
// Python's zipfile and 7z take it (and refused where it is not there
// whole). Counts that disagree on the one disk are a damaged record.
void checkOneDisk(const EndRecord& end) {
  if (end.disk != 0) split();
  if (end.entriesHere != end.entries) {
    damaged("its end record is damaged: it counts " + std::to_string(end.entriesHere) +
            " entries on this disk but " + std::to_string(end.entries) + " in all");
  }
}

// Where an end record puts its central directory, if a reader could take
// it there: on this disk, inside the file, and starting with a central
// record (or empty, for an archive of no members).
struct DirectoryPlace {
  std::uint64_t start = 0;
  std::uint64_t size = 0;
  std::uint64_t entries = 0;
  bool operator==(const DirectoryPlace&) const = default;
};

std::optional<DirectoryPlace> placeNamedBy(const ByteSource& archive, EndRecord end) {
  try {
    readZip64End(archive, end);
  } catch (const Refusal&) {
    return std::nullopt;
  }
  if (end.disk != 0 || end.entriesHere != end.entries || end.size > end.at) return std::nullopt;
  const DirectoryPlace place{end.at - end.size, end.size, end.entries};
  if (end.offset > place.start || end.entries > end.size / kCentralSize) return std::nullopt;
  if (end.entries == 0) return end.size == 0 ? std::optional(place) : std::nullopt;
  if (getLittle(archive.read(place.start, 4), 0, 4) != kCentralSignature) return std::nullopt;
  return place;
}

// An end record may lie inside another's comment, or after it: unzip and
// Python take the last one in the file, 7z and libzip the one whose
// directory holds up. Where two such records both lead to a directory and
// not to the same one, the archive's members depend on the reader.
void checkNoRivalEndRecord(const ByteSource& archive, const std::string& tail, std::uint64_t tailAt,
                           const std::vector<std::size_t>& found, std::size_t chosen) {
  const std::optional<DirectoryPlace> place = placeNamedBy(archive, endRecordAt(tail, tailAt, chosen));
  if (!place) return;  // the full parse says what is wrong with it
  for (const std::size_t at : found) {
    const bool rival = at > chosen || (at + kEndSize <= chosen && chosen < commentEnd(tail, at));
    if (!rival) continue;
    const std::optional<DirectoryPlace> other = placeNamedBy(archive, endRecordAt(tail, tailAt, at));
    if (other && *other != *place) {
      throw TwoEndRecordsError("it has two end of central directory records that lead to different "
                               "central directories (one of " + std::to_string(place->entries) +
                               " entries, one of " + std::to_string(other->entries) + ")");
    }
  }
}

// The data of a central record's extra field of this id, where its
// extra fields run whole up to it.
std::optional<std::string_view> extraField(std::string_view record, std::uint16_t id) {
  std::size_t at = kCentralSize + getLittle(record, kCentralNameSizeAt, 2);
  const std::size_t extraEnd = at + getLittle(record, kCentralExtraSizeAt, 2);
  while (at + kExtraHeaderSize <= extraEnd) {
    const std::size_t size = getLittle(record, at + 2, 2);
    if (at + kExtraHeaderSize + size > extraEnd) break;
    if (getLittle(record, at, 2) == id) return record.substr(at + kExtraHeaderSize, size);
    at += kExtraHeaderSize + size;
  }
  return std::nullopt;
}

// The zip64 extra field holds, in this order, only the values whose classic
// field is all ones: the size, the compressed size, the local header's
// offset and the disk the member starts on.
void readZip64Fields(std::string_view record, std::size_t index, CentralEntry& entry,
                     std::uint64_t& disk) {
  const std::string missing =
      "central record " + std::to_string(index + 1) + " has no zip64 value where it needs one";
  const std::optional<std::string_view> data = extraField(record, kZip64ExtraId);
  if (!data) damaged(missing);
  std::size_t field = static_cast<std::size_t>(data->data() - record.data());
  const std::size_t fieldEnd = field + data->size();
  const auto take = [&](int width) {
    if (field + width > fieldEnd) damaged(missing);
    field += width;
    return getLittle(record, field - width, width);
  };
  if (getLittle(record, kCentralSizeAt, 4) == kMax32) take(8);
  if (getLittle(record, kCentralCompressedSizeAt, 4) == kMax32) entry.compressedSize = take(8);
  if (getLittle(record, kCentralLocalOffsetAt, 4) == kMax32) {
    entry.offsetFieldAt = static_cast<std::uint32_t>(field);
    entry.offsetIsZip64 = true;
    entry.localOffset = take(8);
  }
  if (getLittle(record, kCentralDiskAt, 2) == kMax16) disk = take(4);
}

CentralEntry parseRecord(std::string_view records, std::size_t at, std::size_t index) {
  if (records.size() - at < kCentralSize || getLittle(records, at, 4) != kCentralSignature) {
    damaged("central record " + std::to_string(index + 1) + " is missing or cut short");
  }
  const std::size_t size = kCentralSize + getLittle(records, at + kCentralNameSizeAt, 2) +
                           getLittle(records, at + kCentralExtraSizeAt, 2) +
                           getLittle(records, at + kCentralCommentSizeAt, 2);
  if (records.size() - at < size) {
    damaged("central record " + std::to_string(index + 1) + " runs past the central directory");
  }
  const std::string_view record = records.substr(at, size);
  CentralEntry entry;
  entry.recordAt = static_cast<std::uint32_t>(at);
  entry.recordSize = static_cast<std::uint32_t>(size);
  entry.offsetFieldAt = static_cast<std::uint32_t>(kCentralLocalOffsetAt);
  entry.localOffset = getLittle(record, kCentralLocalOffsetAt, 4);
  entry.compressedSize = getLittle(record, kCentralCompressedSizeAt, 4);
  std::uint64_t disk = getLittle(record, kCentralDiskAt, 2);
  if (entry.localOffset == kMax32 || entry.compressedSize == kMax32 || disk == kMax16) {
    readZip64Fields(record, index, entry, disk);
  }
  if (disk != 0) {
    throw MultiDiskError("member " + std::to_string(index + 1) + " lies on another disk");
  }
  entry.offsetFieldAt += static_cast<std::uint32_t>(at);
  return entry;
}

bool startsRecord(std::string_view records, std::size_t at) {
  return records.size() - at >= kCentralSize && getLittle(records, at, 4) == kCentralSignature;
}

// From the directory alone: each member's local header, name and data end
// before the next member starts (in the file's order, which need not be
// the directory's), and the last one's before the central directory. The
// local header's extra field is not counted, as only the local header says
// how long it is.
void checkMembersApart(const CentralDirectory& directory, std::uint64_t directoryOffset) {
  const std::vector<CentralEntry>& entries = directory.entries;
  std::vector<std::uint32_t> order(entries.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  const auto byOffset = [&](std::uint32_t a, std::uint32_t b) {
    return entries[a].localOffset < entries[b].localOffset;
  };
  if (!std::is_sorted(order.begin(), order.end(), byOffset)) std::sort(order.begin(), order.end(), byOffset);
  for (std::size_t k = 0; k < order.size(); ++k) {
    const CentralEntry& entry = entries[order[k]];
    const std::uint64_t next = k + 1 < order.size() ? entries[order[k + 1]].localOffset : directoryOffset;
    const std::uint64_t header = kLocalSize + getLittle(directory.records, entry.recordAt + kCentralNameSizeAt, 2);
    const std::uint64_t room = next - entry.localOffset;
    if (header <= room && entry.compressedSize <= room - header) continue;
    if (k + 1 == order.size()) damaged(memberNamed(directory, order[k]) + " runs into the central directory");
    damaged(memberNamed(directory, order[k + 1]) + " starts inside " + memberNamed(directory, order[k]));
  }
}

// Offsets that fall short of the directory's place (a bias) are taken to
// count from after bytes before the archive, a self-extractor's program
// say, only where the first member's local header is where they then put
// it: bytes spliced in between the members or before the directory, or an
// end record that is wrong about the directory's offset, make them fall
// short as well, and the bias would then be wrong for the new archive too.
void checkFirstLocalHeader(const ByteSource& archive, const CentralDirectory& directory) {
  if (directory.bias == 0 || directory.entries.empty()) return;
  const auto first = std::min_element(
      directory.entries.begin(), directory.entries.end(),
      [](const CentralEntry& a, const CentralEntry& b) { return a.localOffset < b.localOffset; });
  if (getLittle(archive.read(first->localOffset + directory.bias, 4), 0, 4) != kLocalSignature) {
    damaged("the local header of " +
            memberNamed(directory, static_cast<std::uint32_t>(first - directory.entries.begin())) +
            " is not where its central record says");
  }
}

}  // namespace

std::string_view CentralEntry::name(const std::string& records) const {
  return std::string_view(records).substr(recordAt + kCentralSize, getLittle(records, recordAt + kCentralNameSizeAt, 2));
}

// A name marked as UTF-8 is shown as it is by unzip and 7z, whatever its
// Unicode Path field says.
std::string_view CentralEntry::shownName(const std::string& records) const {
  const std::string_view own = name(records);
  const std::string_view record = std::string_view(records).substr(recordAt, recordSize);
  if ((getLittle(record, kCentralFlagsAt, 2) & kUtf8Name) != 0) return own;
  const std::optional<std::string_view> field = extraField(record, kUnicodePathId);
  if (!field || field->size() < kUnicodePathNameAt ||
      getLittle(*field, 0, 1) != kUnicodePathVersion ||
      getLittle(*field, kUnicodePathCrcAt, 4) != crc32Of(0, own)) {
    return own;
  }
  return field->substr(kUnicodePathNameAt);
}

std::string memberNamed(const CentralDirectory& directory, std::uint32_t index) {
  return "member " + std::to_string(index + 1) + " (" + shown(directory.entries[index].name(directory.records)) + ")";
}

CentralDirectory readCentralDirectory(const ByteSource& archive) {
  const std::uint64_t fileSize = archive.size();
  if (fileSize < kEndSize) damaged("it is too short to be a zip archive");
  const std::uint64_t tailSize = std::min<std::uint64_t>(fileSize, kEndSize + kMax16);
  const std::string tail = archive.read(fileSize - tailSize, static_cast<std::size_t>(tailSize));
  const std::vector<std::size_t> found = endSignatures(tail);
  const std::size_t chosen = chooseEndRecord(tail, found);
  EndRecord end = endRecordAt(tail, fileSize - tailSize, chosen);
  readZip64End(archive, end);
  checkOneDisk(end);
  checkNoRivalEndRecord(archive, tail, fileSize - tailSize, found, chosen);

  if (end.size > end.at) damaged("its central directory would start before the file does");
  const std::uint64_t start = end.at - end.size;
  if (end.offset > start) damaged("its central directory lies outside the file");
  // Every record has a fixed part, so a count beyond that is not believed.
  if (end.entries > end.size / kCentralSize || end.size > kMax32) {
    damaged("its central directory holds fewer records than it claims");
  }

  CentralDirectory directory;
  directory.start = start;
  directory.bias = start - end.offset;
  directory.comment = std::move(end.comment);
  directory.zip64End = end.zip64;
  directory.records = archive.read(start, static_cast<std::size_t>(end.size));
  directory.entries.reserve(static_cast<std::size_t>(end.entries));
  std::size_t at = 0;
  const auto take = [&](std::size_t index) {
    const CentralEntry entry = parseRecord(directory.records, at, index);
    if (entry.localOffset > end.offset || end.offset - entry.localOffset < kLocalSize) {
      damaged("member " + std::to_string(index + 1) + " would start outside the archive's data");
    }
    at += entry.recordSize;
    directory.entries.push_back(entry);
  };
  for (std::uint64_t i = 0; i < end.entries; ++i) take(static_cast<std::size_t>(i));
  // A writer without zip64 keeps a count of more than 65,535 entries
  // modulo 65,536: where records go on to the directory's end that count
  // is taken at its word.
  if (!end.zip64) {
    while (startsRecord(directory.records, at)) take(directory.entries.size());
    if (directory.entries.size() % (kMax16 + 1) != end.entries ||
        (directory.entries.size() != end.entries && at != directory.records.size())) {
      damaged("its central directory holds " + std::to_string(directory.entries.size()) +
              " records where its end record says " + std::to_string(end.entries));
    }
  }
  if (at != directory.records.size()) {
    damaged("its central directory is not the size its end record says");
  }
  checkMembersApart(directory, end.offset);
  checkFirstLocalHeader(archive, directory);
  return directory;
}

void setLocalOffset(CentralDirectory& directory, const CentralEntry& entry, std::uint64_t offset) {
  std::string field;
  putLittle(field, offset, entry.offsetIsZip64 ? 8 : 4);
  directory.records.replace(entry.offsetFieldAt, field.size(), field);
}

std::string endRecords(std::uint64_t entries, std::uint64_t offset, std::uint64_t size,
                       std::string_view comment, bool zip64) {
  std::string out;
  if (zip64 || entries >= kMax16 || offset >= kMax32 || size >= kMax32) {
    const std::uint64_t recordAt = offset + size;
    putLittle(out, kZip64EndSignature, 4);
    putLittle(out, kZip64EndSize - kZip64EndCountedFrom, 8);
    putLittle(out, kVersionZip64, 2);  // made by
    putLittle(out, kVersionZip64, 2);  // needed
    putLittle(out, 0, 4);  // this disk
    putLittle(out, 0, 4);  // the directory's disk
    putLittle(out, entries, 8);
    putLittle(out, entries, 8);
    putLittle(out, size, 8);
    putLittle(out, offset, 8);
    putLittle(out, kLocatorSignature, 4);
    putLittle(out, 0, 4);  // the zip64 record's disk
    putLittle(out, recordAt, 8);
    putLittle(out, 1, 4);  // disks in all
  }
  putLittle(out, kEndSignature, 4);
  putLittle(out, 0, 4);  // this disk and the directory's
  putLittle(out, std::min<std::uint64_t>(entries, kMax16), 2);
  putLittle(out, std::min<std::uint64_t>(entries, kMax16), 2);
  putLittle(out, std::min<std::uint64_t>(size, kMax32), 4);
  putLittle(out, std::min<std::uint64_t>(offset, kMax32), 4);
  putLittle(out, comment.size(), 2);
  out.append(comment);
  return out;
}

}  // namespace okq::pkzip
