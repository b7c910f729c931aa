// The archive's files in a browser page: the page's in-memory file system,
// read and written with plain calls. There is no other process, no link,
// no lock, nothing to clone and nothing to sync; the new archive is still
// written beside the old one and renamed over it when whole
// (safe_replace_page.cc), so that a refusal leaves everything as it was.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "pkzip/archive_file.hh"
#include "pkzip/archive_file_shared.hh"
#include "pkzip/refusal.hh"

namespace okq::pkzip {
namespace fs = std::filesystem;

namespace {

// The change time is kept in whole seconds here and scaled to the nanoseconds FileInfo counts in:
// a `st_ctime` of 5 becomes 5000000000. Owner and group keep their default 0, as nothing in this
// layer carries them over.
FileInfo infoFrom(const struct stat& stat) {
  FileInfo info;
  info.regular = S_ISREG(stat.st_mode);
  info.directory = S_ISDIR(stat.st_mode);
  info.size = static_cast<std::uint64_t>(stat.st_size);
  info.mode = stat.st_mode;
  info.mtime = stat.st_mtime;
  info.links = stat.st_nlink;
  info.volume = stat.st_dev;
  info.index = stat.st_ino;
  info.changed = static_cast<std::int64_t>(stat.st_ctime) * 1000000000LL;
  return info;
}

// Closes its descriptor when the last holder lets go; -1 stands for an open that failed, which
// leaves nothing to close.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
};

[[noreturn]] void cannotRead(const std::string& path, int error) {
  throw Refusal("cannot read " + shown(path) + ": " + errnoText(error) + "; check the file's name");
}

}  // namespace

// Completes the type that the header only declares. readFileToAdd leaves `directory` null, so no
// object of it is made here.
struct HostDirectory {};

fs::path hostPath(const std::string& name) { return fs::path(name); }

// The name is checked before anything is opened, so a path such as "dir/.." is refused without
// touching the file system.
FileToAdd readFileToAdd(const std::string& path) {
  FileToAdd file{path, entryNameOf(path, path), {}, {}, {}};
  const auto input = std::make_shared<Descriptor>();
  input->fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info {};
  // The test stops at a failed open, so errno is still the one open set; fstat runs only on a
  // valid descriptor.
  if (input->fd < 0 || fstat(input->fd, &info) != 0) cannotRead(path, errno);
  // Must come before takeReader, which judges the file by `info.regular`.
  file.info = infoFrom(info);
  // The reader holds its own share of the descriptor, so the file stays open for as long as
  // `readSome` or a copy of it exists. If takeReader refuses, the last share goes with this
  // function and the file is closed.
  takeReader(file, [input, path](char* bytes, std::size_t length) {
    const ssize_t count = ::read(input->fd, bytes, length);
    if (count < 0) cannotRead(path, errno);
    return static_cast<std::size_t>(count);
  });
  return file;
}

// Only makes the path absolute: "a.zip" in /work becomes /work/a.zip. Links and ".." parts stay as
// they are, and whether the archive exists makes no difference.
fs::path withoutLinks(const fs::path& path, bool) { return fs::absolute(path); }

// `name_` is the whole path, not just its last component, because no directory is held open here:
// `directory_` stays -1 and the name is used on its own or with AT_FDCWD.
ArchivePlace::ArchivePlace(const fs::path& resolved) : path_(resolved), name_(resolved.native()) {}

ArchivePlace::~ArchivePlace() = default;

std::optional<FileInfo> ArchivePlace::info() const {
  struct stat info {};
  // Every failure of lstat counts as nothing at the name, not only a missing file; checkUnchanged
  // then refuses the commit.
  if (lstat(name_.c_str(), &info) != 0) return std::nullopt;
  return infoFrom(info);
}

// The page's user owns every file of the page.
void checkMayWrite(const ArchivePlace&) {}

std::optional<std::string> removeMovedFile(const FileToAdd& file) {
  if (unlink(file.path.c_str()) == 0) return std::nullopt;
  return "cannot remove it: " + errnoText(errno) + "; remove it by hand";
}

ArchiveReader::ArchiveReader(const ArchivePlace& place) : path_(place.path()) {
  fd_ = open(place.name_.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info {};
  if (fd_ < 0 || fstat(fd_, &info) != 0) {
    throw Refusal("cannot read archive " + shownPath(path_) + ": " + errnoText(errno) + "; check the archive's name");
  }
  // Taken from the descriptor, so it describes the file being read even if the name comes to mean
  // another one. checkUnchanged compares the name against this snapshot.
  info_ = infoFrom(info);
}

ArchiveReader::~ArchiveReader() {
  if (fd_ >= 0) close(fd_);
}

// Returns exactly `length` bytes or throws, going on after a short read. Reading 50 bytes at 100
// from a file that ends at 120 gets 20, then 0 at the next pread, and is refused as changed. A
// length of 0 reads nothing.
std::string ArchiveReader::read(std::uint64_t offset, std::size_t length) const {
  std::string bytes(length, '\0');
  std::size_t got = 0;
  while (got < length) {
    const ssize_t count = pread(fd_, bytes.data() + got, length - got, static_cast<off_t>(offset + got));
    if (count == 0) throw archiveChanged(path_);
    if (count < 0) throw Refusal("cannot read archive " + shownPath(path_) + ": " + errnoText(errno));
    got += static_cast<std::size_t>(count);
  }
  return bytes;
}

ArchiveWriter::ArchiveWriter(const ArchivePlace& archive, safe_replace::UnfinishedRecord* record)
    : place_(archive), archive_(archive.path()) {
  safe_replace::ReplacementFile::Options options;
  options.mark = ".PKZIP-unfinished-";
  options.readable = true;
  // The commit of this layer sets no mode, so the one wanted for the finished archive is asked for
  // at creation.
  options.mode = 0644;
  options.record = record;
  if (const int error = file_.create(AT_FDCWD, archive.name_, options); error != 0) {
    throw Refusal("cannot write the new archive beside " + shownPath(archive_) + ": " + errnoText(error) +
                  remedyFor(error));
  }
  // append never lets the buffer grow past kBlock, so this one reservation is enough.
  buffer_.reserve(kBlock);
}

ArchiveWriter::~ArchiveWriter() = default;

void ArchiveWriter::failed(const std::string& doing, int error) const {
  throw Refusal("cannot " + doing + " the new archive beside " + shownPath(archive_) + ": " +
                errnoText(error) + remedyFor(error));
}

// Moves the pointer, the rest and the offset on by what was really written: 2621440 bytes go out
// as 1048576, 1048576 and 524288 when no write falls short. A length of 0 does nothing, which
// flush relies on for an empty buffer.
void ArchiveWriter::writeAt(const char* bytes, std::size_t length, std::uint64_t at) {
  while (length > 0) {
    const ssize_t count = pwrite(file_.fd(), bytes, std::min(length, kBlock), static_cast<off_t>(at));
    // A write that takes no bytes is reported as a full disk; going round again could loop
    // forever.
    if (count <= 0) failed("write", count < 0 ? errno : ENOSPC);
    bytes += count;
    length -= static_cast<std::size_t>(count);
    at += static_cast<std::uint64_t>(count);
  }
}

void ArchiveWriter::copyFrom(const ArchiveReader& from, std::uint64_t offset, std::uint64_t length) {
  // Buffered bytes come before the copied ones in the new archive. Once they are out, `written_`
  // equals `position_`, the end of the file, and both then advance together.
  flush();
  while (length > 0) {
    const std::string block = from.read(offset, static_cast<std::size_t>(std::min<std::uint64_t>(length, kBlock)));
    writeAt(block.data(), block.size(), written_);
    offset += block.size();
    length -= block.size();
    written_ += block.size();
    position_ += block.size();
  }
}

void ArchiveWriter::commit(ArchiveReader* old) {
  // The rename puts in place what the file holds, so bytes still in the buffer would be missing
  // from the new archive.
  flush();
  // An update may replace what stands at the name, a new archive may not. The check is handed over
  // as a callback so that it runs as part of putting the file in place; its Refusal leaves this
  // function as thrown.
  const int error = file_.putInPlace(old != nullptr ? safe_replace::ReplacementFile::Over::kAnything
                                                    : safe_replace::ReplacementFile::Over::kNothing,
                                     [&] {
                                       if (old != nullptr) checkUnchanged(*old);
                                     });
  // Only a new archive reads EEXIST as a file that appeared meanwhile; in an update it is reported
  // below like any other failure.
  if (error == EEXIST && old == nullptr) {
    throw Refusal(shownPath(archive_) + " appeared while PKZIP was creating it; run PKZIP again");
  }
  if (error != 0) failed("rename", error);
}

}  // namespace okq::pkzip
