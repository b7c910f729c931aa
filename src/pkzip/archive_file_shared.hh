// What the archive's files do alike on every host, given the host's own
// reads and writes: the writer's buffering, and a file to add checked.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "pkzip/archive_file.hh"
#include "pkzip/refusal.hh"

namespace okq::pkzip {

// The reads, writes and the append buffer go in blocks of this size.
inline constexpr std::size_t kBlock = 1 << 20;

// The name a file is added under, refused when it names no file.
std::string entryNameOf(const std::string& path, const std::filesystem::path& host);

// Refuses anything but a regular file, then gives it `readSome` (which
// returns 0 at its end and throws on a failure).
void takeReader(FileToAdd& file, std::function<std::size_t(char*, std::size_t)> readSome);

// Refuses a file to add that cannot be opened or read, by its errno value.
[[noreturn]] void cannotRead(const std::string& path, int error);
// Refuses a file to add that is a symbolic link: nothing is read through one.
[[noreturn]] void refuseLink(const std::string& path);

// The refusal for an archive that ends before the directory said it
// would: someone else changed it while it was read.
Refusal archiveChanged(const std::filesystem::path& archive);

}  // namespace okq::pkzip
