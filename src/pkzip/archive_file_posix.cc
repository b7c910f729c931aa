/*
 * Reads file information, files to add and the old archive through POSIX descriptors, and finishes
 * the new archive with its mode and its name. Calls interrupted by a signal (EINTR) are retried,
 * and a short read or write goes on from where it stopped. In the writer, written_ is the file
 * offset reached and position_ also counts bytes still buffered, so a copy needs the buffer
 * flushed first. A commit runs giveIdentity before putInPlace, so the file has its final mode when
 * it takes the archive's name.
 */
#include "pkzip/archive_file_posix.hh"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "pkzip/archive_file_shared.hh"
#include "pkzip/refusal.hh"

namespace okq::pkzip {

FileInfo infoFrom(const struct stat& stat) {
  FileInfo info;
  info.regular = S_ISREG(stat.st_mode);
  info.directory = S_ISDIR(stat.st_mode);
  info.size = static_cast<std::uint64_t>(stat.st_size);
  info.mode = stat.st_mode;
  info.mtime = stat.st_mtim.tv_sec;
  info.links = stat.st_nlink;
  info.volume = stat.st_dev;
  info.index = stat.st_ino;
  info.owner = stat.st_uid;
  info.group = stat.st_gid;
  // Nanoseconds in one integer: 2 s and 5 ns give 2000000005. checkUnchanged compares it, and
  // whole seconds would miss a second change within the same one.
  info.changed = stat.st_ctim.tv_sec * 1000000000LL + stat.st_ctim.tv_nsec;
  return info;
}

// An inode number is unique only within its device, so both must match. A file rewritten in place
// still counts as the same.
bool sameFile(const FileInfo& a, const FileInfo& b) { return a.volume == b.volume && a.index == b.index; }

Descriptor::~Descriptor() {
  if (fd >= 0) close(fd);
}

void takeDescriptor(FileToAdd& file, const std::shared_ptr<Descriptor>& input) {
  const std::string& path = file.path;
  // Opened with O_NOFOLLOW: a link at the name fails with ELOOP.
  if (input->fd < 0 && errno == ELOOP) refuseLink(path);
  struct stat info {};
  // A failed open skips fstat, so errno is still the one open left.
  if (input->fd < 0 || fstat(input->fd, &info) != 0) cannotRead(path, errno);
  file.info = infoFrom(info);
  // The path is captured by copy, so the reader's messages do not depend on `file` staying where
  // it is. Copies of the reader share one descriptor and so one read position.
  takeReader(file, [input, path](char* bytes, std::size_t length) {
    for (;;) {
      const ssize_t count = ::read(input->fd, bytes, length);
      if (count >= 0) return static_cast<std::size_t>(count);
      if (errno != EINTR) cannotRead(path, errno);
    }
  });
}

safe_replace::ReplacementFile::Options newArchiveOptions(safe_replace::UnfinishedRecord* record) {
  safe_replace::ReplacementFile::Options options;
  options.mark = ".PKZIP-unfinished-";
  options.readable = true;
  // Only the owner may open the unfinished file; giveIdentity widens the mode later.
  options.mode = 0600;
  options.record = record;
  return options;
}

void cannotReadArchive(const std::filesystem::path& path, int error) {
  throw Refusal("cannot read archive " + shownPath(path) + ": " + errnoText(error) +
                (error == EACCES ? "; ask its owner for read permission" : "; check the archive's name"));
}

int writeAllAt(int fd, const char* bytes, std::size_t length, std::uint64_t at) {
  while (length > 0) {
    const ssize_t count = pwrite(fd, bytes, std::min(length, kBlock), static_cast<off_t>(at));
    if (count < 0 && errno == EINTR) continue;
    // A count of 0 sets no errno, and returning a stale 0 would read as success.
    if (count <= 0) return count < 0 ? errno : ENOSPC;
    bytes += count;
    length -= static_cast<std::size_t>(count);
    at += static_cast<std::uint64_t>(count);
  }
  return 0;
}

ArchiveReader::~ArchiveReader() {
  if (fd_ >= 0) close(fd_);
}

std::string ArchiveReader::read(std::uint64_t offset, std::size_t length) const {
  std::string bytes(length, '\0');
  std::size_t got = 0;
  while (got < length) {
    // pread leaves the descriptor's own offset alone, so reads may come in any order.
    const ssize_t count = pread(fd_, bytes.data() + got, length - got, static_cast<off_t>(offset + got));
    if (count < 0 && errno == EINTR) continue;
    if (count == 0) throw archiveChanged(path_);
    if (count < 0) {
      throw Refusal("cannot read archive " + shownPath(path_) + ": " + errnoText(errno) +
                    "; check the disk and run PKZIP again");
    }
    got += static_cast<std::size_t>(count);
  }
  return bytes;
}

// The buffer must be empty here: with written_ at 100 and 10 bytes buffered, the copy would land
// at 100, ahead of bytes appended before it.
void ArchiveWriter::copyByReads(const ArchiveReader& reader, std::uint64_t offset, std::uint64_t length) {
  std::string block;
  while (length > 0) {
    block.resize(static_cast<std::size_t>(std::min<std::uint64_t>(length, kBlock)));
    const ssize_t count = pread(reader.fd_, block.data(), block.size(), static_cast<off_t>(offset));
    if (count < 0 && errno == EINTR) continue;
    if (count == 0) throw archiveChanged(archive_);
    if (count < 0) failed("copy the archive into", errno);
    writeAt(block.data(), static_cast<std::size_t>(count), written_);
    offset += static_cast<std::uint64_t>(count);
    length -= static_cast<std::uint64_t>(count);
    written_ += static_cast<std::uint64_t>(count);
    position_ += static_cast<std::uint64_t>(count);
  }
}

void ArchiveWriter::cannotCreate(int error) const {
  if (error == ENAMETOOLONG) {
    throw Refusal("the archive's name " + shownPath(archive_) + " is too long; use a shorter one");
  }
  throw Refusal("cannot write the new archive beside " + shownPath(archive_) + ": " + errnoText(error) +
                remedyFor(error));
}

void ArchiveWriter::giveIdentity(ArchiveReader* old) {
  if (old != nullptr) {
    keepIdentity(*old);
    return;
  }
  // umask can only be read by setting it, so it is put back at once. fchmod ignores the mask,
  // hence the sum by hand: 022 gives 0644.
  const mode_t mask = umask(0);
  umask(mask);
  if (fchmod(file_.fd(), 0666 & ~mask) != 0) failed("set the mode of", errno);
}

void ArchiveWriter::putInPlace(ArchiveReader* old) {
  using Over = safe_replace::ReplacementFile::Over;
  // With no old archive, a file that has appeared at the name must not be replaced, and shows as
  // EEXIST. Otherwise the callback throws if the archive is no longer the one read.
  const int error = file_.putInPlace(old != nullptr ? Over::kAnything : Over::kNothing, [&] {
    if (old != nullptr) checkUnchanged(*old);
  });
  if (error == EEXIST && old == nullptr) {
    throw Refusal(shownPath(archive_) + " appeared while PKZIP was creating it; run PKZIP again");
  }
  if (error != 0) failed("rename", error);
}

}  // namespace okq::pkzip
