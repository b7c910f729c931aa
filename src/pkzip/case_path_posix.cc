/*
 * Turns the typed archive name into a path by walking it one component at a time, from the root or
 * the current directory, each step searching only the directory that the step before found. An
 * exact spelling wins, and a directory is listed only when that spelling is missing from it. A
 * missing directory ends the walk with a Refusal, while a missing last component is returned as an
 * archive that does not exist yet.
 */
#include "pkzip/case_path.hh"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "pkzip/refusal.hh"
#include "plain_text/ascii_case.hh"

namespace okq::pkzip {
namespace fs = std::filesystem;

namespace {

// Empty components are dropped, so "/a//b/" gives a and b; the caller must look at the leading and
// trailing slash itself.
std::vector<std::string> splitComponents(const std::string& path) {
  std::vector<std::string> components;
  std::size_t start = 0;
  while (start <= path.size()) {
    // With no slash left, find returns npos and min makes that the path's size; start then becomes
    // size + 1, which ends the loop.
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (end > start) components.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return components;
}

std::string listOfNames(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += shown(names[i]);
  }
  return text;
}

struct Lookup {
  fs::path path;
  bool exists = false;
};

// One component inside a directory already found (empty: the current one).
Lookup lookUp(const fs::path& directory, const std::string& name) {
  const fs::path spelled = directory / name;
  if (name == "." || name == "..") return {spelled, true};
  struct stat info {};
  // lstat does not follow a symbolic link, so one whose target is missing still counts as
  // existing.
  if (lstat(spelled.c_str(), &info) == 0) return {spelled, true};
  if (errno != ENOENT) {
    throw Refusal("cannot look up " + shown(spelled.native()) + ": " + errnoText(errno) +
                  "; check the archive's path");
  }

  // An empty path cannot be listed, so "." stands in for it; the result is still built on
  // `directory`, which keeps a relative path free of "./".
  const fs::path listed = directory.empty() ? fs::path(".") : directory;
  std::error_code error;
  fs::directory_iterator entry(listed, error);
  std::vector<std::string> matches;
  for (; !error && entry != fs::directory_iterator(); entry.increment(error)) {
    const std::string entryName = entry->path().filename().native();
    if (equalsIgnoringAsciiCase(entryName, name)) matches.push_back(entryName);
  }
  // An error also ends the loop, so it is tested before the matches: a listing cut short could
  // hide a second match or the only one.
  if (error) {
    throw Refusal("cannot list " + shown(listed.native()) + " to find " + shown(name) +
                  " in any letter case: " + error.message() + "; give the name as it is spelled there");
  }
  if (matches.size() > 1) {
    // Directory order is not fixed; sorting keeps the message the same from run to run.
    std::sort(matches.begin(), matches.end());
    throw Refusal(shown(spelled.native()) + " is ambiguous: " + listOfNames(matches) + " in " +
                  shown(listed.native()) + (matches.size() == 2 ? " both" : " all") +
                  " match it ignoring letter case; give the name as it is spelled");
  }
  if (matches.empty()) return {spelled, false};
  return {directory / matches.front(), true};
}

}  // namespace

ArchivePath findArchive(std::string_view typed) {
  if (typed.empty()) throw Refusal("no archive name given; give the archive's path");
  if (typed.size() >= 2 && isAsciiLetter(typed[0]) && typed[1] == ':') {
    // Guessing a directory for the drive would be worse than saying so. The
    // name suggested is relative: with its leading slash it would name the
    // file-system root here, not the drive's.
    std::string_view withoutDrive = typed.substr(2);
    // For "C:\" nothing but the slash follows the drive, so the search gives npos; min cuts it to
    // the size, leaving an empty name and no suggestion.
    withoutDrive.remove_prefix(std::min(withoutDrive.find_first_not_of("/\\"), withoutDrive.size()));
    throw Refusal(shown(typed) + " has a drive letter, but archive names here are Linux paths and " +
                  std::string(typed.substr(0, 2)) + " names nothing; give it without the drive" +
                  (withoutDrive.empty() ? std::string()
                                        : ", as " + shown(withoutDrive) + " (in the current directory)"));
  }
  std::string path(typed);
  std::replace(path.begin(), path.end(), '\\', '/');
  std::vector<std::string> components = splitComponents(path);
  // The trailing slash is tested on the path because the split has lost it: "TOOLS/" would
  // otherwise go on as TOOLS.ZIP.
  if (path.back() == '/' || components.empty() || components.back() == "." ||
      components.back() == "..") {
    throw Refusal(shown(typed) + " names a directory, not an archive; add the archive's name");
  }

  std::string last = components.back();
  components.pop_back();
  if (last.find('.') == std::string::npos) last += ".ZIP";

  fs::path found = path.front() == '/' ? fs::path("/") : fs::path();
  for (const std::string& component : components) {
    const Lookup directory = lookUp(found, component);
    // This tells only that an entry has the name. If it is a plain file, the next lookUp fails
    // with ENOTDIR and refuses there.
    if (!directory.exists) {
      throw Refusal("no directory " + shown(component) + " in " +
                    shown(found.empty() ? "." : found.native()) +
                    ", in any letter case; check the archive's path");
    }
    found = directory.path;
  }
  const Lookup archive = lookUp(found, last);
  return {archive.path, archive.exists};
}

}  // namespace okq::pkzip
