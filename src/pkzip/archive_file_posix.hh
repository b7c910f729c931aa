// What the Linux layer (archive_file_linux.cc) and the plain one for a file
// system in memory (archive_file_plain.cc) do alike with POSIX descriptors:
// a file's information, a file to add read through its descriptor, the old
// archive read by offset, and the new one written and copied into with
// plain reads and writes.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "pkzip/archive_file.hh"

namespace okq::pkzip {

FileInfo infoFrom(const struct stat& stat);
bool sameFile(const FileInfo& a, const FileInfo& b);

// A descriptor closed with its owner.
struct Descriptor {
  int fd = -1;
  ~Descriptor();
};

// Gives `file` its information and reader from `input`, opened to read
// without following a link (the reader keeps it open; -1 with errno set
// where the open failed); throws Refusal.
void takeDescriptor(FileToAdd& file, const std::shared_ptr<Descriptor>& input);

// The new archive's: named after the archive and the job, so that a copy
// left by a crash says what it is (the random part keeps two runs apart);
// readable, for the kernel's copy into it; its mode is given at the commit.
safe_replace::ReplacementFile::Options newArchiveOptions(safe_replace::UnfinishedRecord* record);

// Refuses an archive that cannot be opened or read, by its errno value.
[[noreturn]] void cannotReadArchive(const std::filesystem::path& path, int error);

// Writes all `length` bytes at `at`; 0, or the errno value of the failure
// (a write that makes no progress is a full disk).
int writeAllAt(int fd, const char* bytes, std::size_t length, std::uint64_t at);

}  // namespace okq::pkzip
