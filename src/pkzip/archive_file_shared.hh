// What the archive's files do alike on every host, given the host's own
// reads and writes: the writer's buffering, and a file to add checked and
// read whole.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "pkzip/archive_file.hh"

namespace okq::pkzip {

// The reads, writes and the append buffer go in blocks of this size.
inline constexpr std::size_t kBlock = 1 << 20;

// Six letters and digits for the new archive's name, so that two runs
// beside one archive never pick the same one.
std::string randomPart();

// The name a file is added under, refused when it names no file.
std::string entryNameOf(const std::string& path, const std::filesystem::path& host);

// Refuses anything but a regular file, then reads it through `readSome`
// (which returns 0 at its end and throws on a failure) to its end, which
// may be past the size it had when it was opened.
void readWhole(FileToAdd& file, const std::function<std::size_t(char*, std::size_t)>& readSome);

}  // namespace okq::pkzip
