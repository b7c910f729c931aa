// The archive's files on a plain file system, such as one in memory (a
// browser page's), where this process is the only one at work: paths used
// as they are, no lock, no clone or copy in the kernel, no sync (no disk to
// reach), and the safe replace's plain rename to put the new archive in
// place. What the archive keeps of the old one is its permission bits.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "pkzip/archive_file.hh"
#include "pkzip/archive_file_posix.hh"
#include "pkzip/archive_file_shared.hh"
#include "pkzip/refusal.hh"

namespace okq::pkzip {
namespace fs = std::filesystem;

fs::path hostPath(const std::string& name) { return fs::path(name); }

FileToAdd readFileToAdd(const std::string& path) {
  FileToAdd file{path, entryNameOf(path, path), {}, {}, {}};
  const auto input = std::make_shared<Descriptor>();
  input->fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  takeDescriptor(file, input);
  return file;
}

// No link resolved: nothing but this process makes them here.
fs::path withoutLinks(const fs::path& path, bool) { return path; }

ArchivePlace::ArchivePlace(const fs::path& resolved, Notice notice)
    : path_(resolved), notice_(std::move(notice)), name_(resolved.native()) {
  directory_ = AT_FDCWD;
}

ArchivePlace::~ArchivePlace() = default;

std::optional<FileInfo> ArchivePlace::info() const {
  struct stat info {};
  if (lstat(name_.c_str(), &info) != 0) return std::nullopt;
  return infoFrom(info);
}

void checkMayWrite(const ArchivePlace& archive) {
  if (access(archive.name_.c_str(), W_OK) != 0) {
    throw Refusal(shownPath(archive.path()) + " may not be written (" + errnoText(errno) +
                  "); make it writable (chmod u+w) or ask its owner");
  }
}

std::optional<std::string> removeMovedFile(const FileToAdd& file) {
  struct stat now {};
  if (lstat(file.path.c_str(), &now) == 0 && !sameFile(infoFrom(now), file.info)) {
    return "did not remove it: another file took its name while PKZIP ran; check which one you want";
  }
  if (unlink(file.path.c_str()) == 0) return std::nullopt;
  return "cannot remove it: " + errnoText(errno) + "; remove it by hand";
}

ArchiveReader::ArchiveReader(const ArchivePlace& place) : path_(place.path()) {
  fd_ = open(place.name_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  struct stat info {};
  if (fd_ < 0 || fstat(fd_, &info) != 0) cannotReadArchive(path_, errno);
  info_ = infoFrom(info);
}

ArchiveWriter::ArchiveWriter(const ArchivePlace& archive, safe_replace::UnfinishedRecord* record)
    : place_(archive), archive_(archive.path()) {
  if (const int error = file_.create(AT_FDCWD, archive.name_, newArchiveOptions(record)); error != 0) {
    cannotCreate(error);
  }
  buffer_.reserve(kBlock);
}

ArchiveWriter::~ArchiveWriter() = default;

void ArchiveWriter::writeAt(const char* bytes, std::size_t length, std::uint64_t at) {
  if (const int error = writeAllAt(file_.fd(), bytes, length, at); error != 0) failed("write", error);
}

void ArchiveWriter::copyFrom(const ArchiveReader& from, std::uint64_t offset, std::uint64_t length) {
  flush();
  copyByReads(from, offset, length);
}

void ArchiveWriter::keepIdentity(const ArchiveReader& old) {
  if (fchmod(file_.fd(), old.info().mode & 07777) != 0) failed("set the mode of", errno);
}

// Nothing to sync: what is written is where its reader finds it.
void ArchiveWriter::commit(ArchiveReader* old) {
  flush();
  giveIdentity(old);
  putInPlace(old);
}

}  // namespace okq::pkzip
