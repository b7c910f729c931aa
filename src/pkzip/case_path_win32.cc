// The archive's path on Windows: the file system finds a name in any letter
// case, and a drive letter names a drive, so the path is the one typed, in
// either kind of slash, with ".ZIP" for a last component without a dot.
#include <windows.h>

#include <string>

#include "pkzip/archive_file.hh"
#include "pkzip/case_path.hh"
#include "pkzip/long_path_win32.hh"
#include "pkzip/refusal.hh"

namespace okq::pkzip {
namespace fs = std::filesystem;

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// A character no Windows file name holds: the wildcards, which PKZIP does
// not expand (a name reaches it as typed), and | < > ". The \\?\ of an
// extended-length path is no wildcard.
void refuseUnnameable(std::string_view typed) {
  const std::string_view name = typed.substr(typed.rfind("\\\\?\\", 0) == 0 ? 4 : 0);
  const std::size_t at = name.find_first_of("*?|<>\"");
  if (at == std::string_view::npos) return;
  if (name[at] == '*' || name[at] == '?') {
    throw Refusal(shown(typed) + " holds the wildcard " + name[at] +
                  ", which PKZIP does not expand: give the name of one archive, without * or ?");
  }
  throw Refusal(shown(typed) + " holds " + name[at] +
                ", which no Windows file name may hold; give the archive's name without it");
}

}  // namespace

ArchivePath findArchive(std::string_view typed) {
  if (typed.empty()) throw Refusal("no archive name given; give the archive's path");
  refuseUnnameable(typed);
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
    const DWORD attributes = GetFileAttributesW(longPathOf(directory).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      throw Refusal("no directory " + shownPath(directory) + ", in any letter case; check the archive's path");
    }
  }
  return {path, GetFileAttributesW(longPathOf(path).c_str()) != INVALID_FILE_ATTRIBUTES};
}

}  // namespace okq::pkzip
