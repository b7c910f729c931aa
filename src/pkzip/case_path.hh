// The archive's path as a DOS user means it. The archiver stands in for one
// on a file system that ignores letter case: each component of the typed path
// that does not exist as spelled is the one entry of its directory that
// matches it ignoring ASCII case. Backslashes separate components as slashes
// do; a drive letter ("C:") has no meaning here and is refused. A last
// component without a dot gets ".ZIP", and that name is then looked up the
// same way, so TOOLS finds tools.zip.
//
// On Windows the file system ignores letter case itself and a drive letter
// is a drive: the path is taken as typed, with ".ZIP" added the same way.
#pragma once

#include <filesystem>
#include <string_view>

namespace okq::pkzip {

struct ArchivePath {
  // The directories as found; the last component as found, or as typed
  // (with ".ZIP" added) for an archive still to be created.
  std::filesystem::path path;
  bool exists = false;
};

// Throws Refusal: a drive letter, a name ending in a directory, a directory
// that is not there in any case, two entries that match only ignoring case,
// a directory that cannot be searched or listed.
ArchivePath findArchive(std::string_view typed);

}  // namespace okq::pkzip
