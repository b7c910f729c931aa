// Moving files into a zip archive. The new archive is written beside the old
// one and renamed over it, so until that has succeeded the archive and the
// files are exactly as before; only then are the files removed. Each file
// becomes one deflated entry under its own name (the last component of its
// path), its bytes unconverted, with its modification time and mode; every
// entry that readers show under that name (in any letter case, by its
// Unicode Path field, with a leading "/" or "./") goes, bytes and all, and
// every other entry is copied as it is. Only the end records and the
// central directory are read, and the first bytes where an entry is cut
// out, to check that the directory is right about where it lies.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pkzip/case_path.hh"
#include "pkzip/deflater.hh"
#include "safe_replace/safe_replace.hh"

namespace okq::pkzip {

struct AddedFile {
  std::string entryName;
  std::uint64_t size = 0;
  std::optional<std::uint64_t> compressedSize;  // unknown if rereading failed
};

struct MoveOutcome {
  std::vector<AddedFile> added;
  // The archive has been written, but these files could not be removed:
  // one message each.
  std::vector<std::string> notRemoved;
};

struct MoveOptions {
  // Called once every refusal that needs no writing is past, right before
  // the new archive is begun; a Refusal it throws still changes nothing.
  std::function<void()> starting;
  // Where the new archive's name is kept while it is unfinished, if at all.
  safe_replace::UnfinishedRecord* record = nullptr;
  const Deflater* deflater = nullptr;  // required
  // Lines for standard error that fail nothing (archive_file.hh), if any.
  std::function<void(const std::string& line)> notice;
};

// Throws Refusal, and then nothing on disk has changed; ArchiveReplaced
// when another program put its own archive at the name right after the
// update was put there, and then no file has been removed.
MoveOutcome moveIntoArchive(const ArchivePath& archive, const std::vector<std::string>& files,
                            const MoveOptions& options);

}  // namespace okq::pkzip
