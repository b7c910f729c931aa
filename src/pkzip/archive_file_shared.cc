/*
 * Gathers small appends in buffer_ and passes them to the host's writeAt in larger writes. The
 * buffer's first byte belongs at file offset written_, which is how overwrite tells bytes in the
 * file from bytes in memory. Also holds the checks and refusals the hosts share.
 */
#include "pkzip/archive_file_shared.hh"

#include <algorithm>
#include <cerrno>

#include "pkzip/refusal.hh"

namespace okq::pkzip {

// Only the last part of the path is kept: docs/a.txt becomes a.txt, while docs/ has an empty
// filename and is refused.
std::string entryNameOf(const std::string& path, const std::filesystem::path& host) {
  const std::u8string name = host.filename().u8string();
  std::string entryName(name.begin(), name.end());
  if (entryName.empty() || entryName == "." || entryName == "..") {
    throw Refusal(shown(path) + " is not a file name; give the path of a file");
  }
  return entryName;
}

void takeReader(FileToAdd& file, std::function<std::size_t(char*, std::size_t)> readSome) {
  // file.info must be filled in before this call.
  if (!file.info.regular) {
    throw Refusal(shown(file.path) + " is not a regular file; give a regular file");
  }
  file.readSome = std::move(readSome);
}

void cannotRead(const std::string& path, int error) {
  throw Refusal("cannot read " + shown(path) + ": " + errnoText(error) +
                (error == EACCES ? "; ask for permission to read it" : "; check the file's name"));
}

void refuseLink(const std::string& path) {
  throw Refusal(shown(path) + " is a symbolic link, which PKZIP does not follow; give the file it points to");
}

void ArchiveWriter::failed(const std::string& doing, int error) const {
  throw Refusal("cannot " + doing + " the new archive beside " + shownPath(archive_) + ": " + errnoText(error) +
                remedyFor(error));
}

Refusal archiveChanged(const std::filesystem::path& archive) {
  return Refusal("cannot copy " + shownPath(archive) + ": it changed or ended while PKZIP read it; "
                 "run PKZIP again once nothing else writes it");
}

// Another program that wrote the archive meanwhile (one that takes no
// lock) would lose its change to the rename.
void ArchiveWriter::checkUnchanged(const ArchiveReader& old) const {
  const std::optional<FileInfo> now = place_.info();
  const FileInfo& read = old.info();
  // An archive gone from its name counts as changed. Volume and index catch a replacement, size
  // and change time a write in place.
  if (!now || now->volume != read.volume || now->index != read.index || now->size != read.size ||
      now->changed != read.changed) {
    throw Refusal(shownPath(archive_) +
                  " changed while PKZIP ran (another program wrote it), so PKZIP left it as it is now; "
                  "run PKZIP again");
  }
}

void ArchiveWriter::flush() {
  writeAt(buffer_.data(), buffer_.size(), written_);
  written_ += buffer_.size();
  buffer_.clear();
}

void ArchiveWriter::append(std::string_view bytes) {
  if (buffer_.size() + bytes.size() > kBlock) flush();
  // The buffer is empty by now, since any bytes in it would have pushed the sum past kBlock, so a
  // direct write keeps the order.
  if (bytes.size() >= kBlock) {
    writeAt(bytes.data(), bytes.size(), written_);
    written_ += bytes.size();
  } else {
    buffer_.append(bytes);
  }
  position_ += bytes.size();
}

// The range must already have been appended. With written_ at 100, six bytes at 98 put two in the
// file and four at the buffer's start.
void ArchiveWriter::overwrite(std::uint64_t position, std::string_view bytes) {
  if (position < written_) {
    const std::size_t onDisk = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), written_ - position));
    writeAt(bytes.data(), onDisk, position);
    bytes.remove_prefix(onDisk);
    position += onDisk;
  }
  // A patch wholly in the file can end below written_, where the subtraction that follows would
  // wrap around.
  if (bytes.empty()) return;
  buffer_.replace(static_cast<std::size_t>(position - written_), bytes.size(), bytes);
}

}  // namespace okq::pkzip
