// The archive's path on Windows: the file system finds a name in any letter
// case, and a drive letter names a drive, so the path is the one typed, in
// either kind of slash, with ".ZIP" for a last component without a dot.
#include <windows.h>

#include <string>

#include "pkzip/archive_file.hh"
#include "pkzip/case_path.hh"
#include "pkzip/refusal.hh"

namespace okq::pkzip {
namespace fs = std::filesystem;

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

ArchivePath findArchive(std::string_view typed) {
  if (typed.empty()) throw Refusal("no archive name given; give the archive's path");
  const std::size_t separator = typed.find_last_of("\\/:");
  const std::string_view last = separator == std::string_view::npos ? typed : typed.substr(separator + 1);
  if (last.empty() || last == "." || last == ".." || isSeparator(typed.back())) {
    throw Refusal(shown(typed) + " names a directory, not an archive; add the archive's name");
  }
  std::string name(typed);
  if (last.find('.') == std::string_view::npos) name += ".ZIP";

  const fs::path path = hostPath(name);
  const fs::path directory = path.parent_path();
  if (!directory.empty()) {
    const DWORD attributes = GetFileAttributesW(directory.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      throw Refusal("no directory " + shownPath(directory) + ", in any letter case; check the archive's path");
    }
  }
  return {path, GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES};
}

}  // namespace okq::pkzip
