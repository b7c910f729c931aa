// The operating system's side of updating an archive: the old archive read
// by offset, the new one written beside it under a name that says what it
// is, the kernel's copy of the unchanged part (a clone of its blocks where
// the file system shares them, else an in-kernel copy, else large reads and
// writes), and the commit: identity, fsync, rename, fsync of the directory.
//
// While a new archive exists, SIGINT, SIGTERM and SIGHUP remove it and end
// the process with 128 + the signal's number; once it has been renamed over
// the archive the job is done, and they no longer interrupt it. On Windows
// the console's Ctrl+C and Ctrl+Break end it as SIGINT does, and closing the
// window, logging off or shutting down as SIGHUP does.
//
// The files the archiver reads, checks and removes are the operating
// system's side too, and so are here: names are UTF-8 on every host.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "pkzip/zip_directory.hh"

namespace okq::pkzip {

// What the archiver needs to know of a file, in the same terms on every host.
struct FileInfo {
  bool regular = false;
  bool directory = false;
  std::uint64_t size = 0;
  std::uint32_t mode = 0;  // the Unix mode: type and permission bits
  std::int64_t mtime = 0;  // seconds since 1970
  std::uint64_t links = 1;
  // The file's identity: the same two numbers are the same file.
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
};

// The host's path for a UTF-8 name.
std::filesystem::path hostPath(const std::string& name);

// A file to move into the archive, opened. Throws Refusal for a symbolic
// link (nothing is read through one), for anything but a regular file, and
// for a file that cannot be opened.
struct FileToAdd {
  std::string path;       // as given
  std::string entryName;  // its last component, UTF-8
  FileInfo info;
  // Reads its next bytes, 0 at its end (which may be past info.size when
  // it grows meanwhile); throws Refusal when it cannot be read.
  std::function<std::size_t(char*, std::size_t)> readSome;
};
FileToAdd readFileToAdd(const std::string& path);

// The file a path names, links followed; nothing when there is none.
std::optional<FileInfo> infoOf(const std::filesystem::path& path);

// The archive as a rename must see it: a link resolved to the file it
// names. Throws Refusal.
std::filesystem::path withoutLinks(const std::filesystem::path& path);

// Throws Refusal when the archive may not be written by this user.
void checkMayWrite(const std::filesystem::path& archive);

// Removes a file that was moved into the archive; the message when it
// cannot.
std::optional<std::string> removeMovedFile(const std::string& path);

class ArchiveReader : public ByteSource {
 public:
  // Throws Refusal when it cannot be opened.
  explicit ArchiveReader(const std::filesystem::path& path);
  ~ArchiveReader() override;
  ArchiveReader(const ArchiveReader&) = delete;
  ArchiveReader& operator=(const ArchiveReader&) = delete;

  const FileInfo& info() const { return info_; }
  std::uint64_t size() const override { return info_.size; }
  std::string read(std::uint64_t offset, std::size_t length) const override;

 private:
  friend class ArchiveWriter;
  std::filesystem::path path_;
#ifdef _WIN32
  void* handle_ = nullptr;  // a HANDLE
#else
  int fd_ = -1;
#endif
  FileInfo info_;
};

class ArchiveWriter {
 public:
  // Creates the new file in the archive's directory. Throws Refusal.
  explicit ArchiveWriter(const std::filesystem::path& archive);
  // Removes the new file unless it was committed.
  ~ArchiveWriter();
  ArchiveWriter(const ArchiveWriter&) = delete;
  ArchiveWriter& operator=(const ArchiveWriter&) = delete;

  void append(std::string_view bytes);
  // Writes `bytes` again over what was appended at `position` (a header
  // whose sizes are known only after what follows it).
  void overwrite(std::uint64_t position, std::string_view bytes);
  // Appends `length` bytes of `from` starting at `offset`.
  void copyFrom(const ArchiveReader& from, std::uint64_t offset, std::uint64_t length);
  std::uint64_t position() const { return position_; }

  // Gives the new file the old archive's identity (`old`'s mode, owner and
  // group; on Windows its attributes; null for a new archive: what a new
  // file gets), makes it durable
  // and puts it in place of the archive; a new archive never replaces a file
  // that appeared meanwhile. Windows replaces no file that is open, so `old`
  // is closed first there and is not read after. Throws Refusal, and then
  // the archive is as it was.
  void commit(ArchiveReader* old);

 private:
  void flush();
  void writeAt(const char* bytes, std::size_t length, std::uint64_t at);
  void copyKernel(const ArchiveReader& from, std::uint64_t offset, std::uint64_t length);
  [[noreturn]] void failed(const std::string& doing, int error) const;

  std::filesystem::path archive_;
  std::filesystem::path temporary_;
#ifdef _WIN32
  void* handle_ = nullptr;  // a HANDLE
  std::uint64_t cloneUnit_ = 0;  // the volume's cluster, where it clones blocks
#else
  int fd_ = -1;
#endif
  std::string buffer_;
  std::uint64_t position_ = 0;   // bytes of the new archive so far, buffered ones included
  std::uint64_t written_ = 0;    // of those, on their way to the file
  bool mayClone_ = true;
  bool mayCopyInKernel_ = true;
  bool committed_ = false;
};

}  // namespace okq::pkzip
