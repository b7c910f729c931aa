// The operating system's side of updating an archive: the old archive read
// by offset, the new one written beside it under a name that says what it
// is, the kernel's copy of the unchanged part (a clone of its blocks where
// the file system shares them, else an in-kernel copy, else large reads and
// writes), and the commit: identity, fsync, rename, fsync of the directory.
//
// While a new archive exists, SIGINT, SIGTERM and SIGHUP remove it and end
// the process with 128 + the signal's number; once it has been renamed over
// the archive the job is done, and they no longer interrupt it.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "pkzip/zip_directory.hh"

namespace okq::pkzip {

class ArchiveReader : public ByteSource {
 public:
  // Throws Refusal when it cannot be opened.
  explicit ArchiveReader(const std::filesystem::path& path);
  ~ArchiveReader() override;
  ArchiveReader(const ArchiveReader&) = delete;
  ArchiveReader& operator=(const ArchiveReader&) = delete;

  const struct stat& info() const { return info_; }
  std::uint64_t size() const override { return static_cast<std::uint64_t>(info_.st_size); }
  std::string read(std::uint64_t offset, std::size_t length) const override;
  int descriptor() const { return fd_; }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
  struct stat info_ {};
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
  // Appends `length` bytes of `from` starting at `offset`.
  void copyFrom(const ArchiveReader& from, std::uint64_t offset, std::uint64_t length);
  std::uint64_t position() const { return position_; }

  // Gives the new file the old archive's mode, owner and group (`identity`;
  // null for a new archive: the mode a new file gets), makes it durable and
  // renames it over the archive; a new archive never replaces a file that
  // appeared meanwhile. Throws Refusal, and then the archive is as it was.
  void commit(const struct stat* identity);

 private:
  void flush();
  void writeAt(const char* bytes, std::size_t length, std::uint64_t at);
  void copyKernel(int from, std::uint64_t offset, std::uint64_t length);
  [[noreturn]] void failed(const std::string& doing, int error) const;

  std::filesystem::path archive_;
  std::filesystem::path temporary_;
  int fd_ = -1;
  std::string buffer_;
  std::uint64_t position_ = 0;   // bytes of the new archive so far, buffered ones included
  std::uint64_t written_ = 0;    // of those, on their way to the file
  bool mayClone_ = true;
  bool mayCopyInKernel_ = true;
  bool committed_ = false;
};

}  // namespace okq::pkzip
