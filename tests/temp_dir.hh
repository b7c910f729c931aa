// A fresh directory of a test's own under the system's temporary directory:
// made under a random name that nothing else holds, and removed at the end
// with everything in it, directories a test made unwritable included; the
// same made the current directory for a while; a copy of a program that
// every user can reach; and a file read or written whole. The tests of both hosts, the archiver's, the benchmark and the
// pictures program use them.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace okq::testkit {

class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "okquill-test") {
    std::random_device random;
    const std::filesystem::path parent = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::filesystem::path candidate = parent / (prefix + "-" + std::to_string(random()));
      // Made only where nothing stood at the name.
      if (std::filesystem::create_directory(candidate)) {
        path_ = candidate;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all);
        return;
      }
    }
    throw std::runtime_error("cannot make a directory under " + parent.string());
  }
  ~TempDir() {
    std::error_code error;
    namespace fs = std::filesystem;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, error);
    for (auto entry = fs::recursive_directory_iterator(path_, error);
         !error && entry != fs::recursive_directory_iterator(); entry.increment(error)) {
      if (entry->is_directory(error) && !entry->is_symlink(error)) {
        fs::permissions(entry->path(), fs::perms::owner_all, fs::perm_options::add, error);
      }
    }
    fs::remove_all(path_, error);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& relative) const { return path_ / relative; }

  // Open to all, so that a test can run a program in it as another user.
  void openToAll() const { std::filesystem::permissions(path_, std::filesystem::perms::all); }

  // The names in the directory, sorted.
  std::vector<std::string> names() const;

 private:
  std::filesystem::path path_;
};

// The names in a directory, sorted.
inline std::vector<std::string> namesIn(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

inline std::vector<std::string> TempDir::names() const { return namesIn(path_); }

// A copy of a built program in a directory of its own that every user may
// enter, for the runs made as another user: the build tree may lie where only
// its owner can reach (below a home directory of mode 700, such as /root's),
// and that user's search of PATH would not find the program there. Made once
// for the process, removed at its end.
inline std::filesystem::path reachableCopy(const std::filesystem::path& program) {
  namespace fs = std::filesystem;
  static const TempDir dir{"okquill-programs"};
  fs::permissions(dir.path(), fs::perms(0755));
  const fs::path copy = dir / program.filename();
  if (!fs::exists(copy)) {
    fs::copy_file(program, copy);
    fs::permissions(copy, fs::perms(0755));
  }
  return copy;
}

// The process's current directory moved to a directory for the holder's
// life, and moved back to where it was at the end.
class CurrentDirectory {
 public:
  explicit CurrentDirectory(const std::filesystem::path& dir) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~CurrentDirectory() {
    std::error_code error;
    std::filesystem::current_path(previous_, error);
  }
  CurrentDirectory(const CurrentDirectory&) = delete;
  CurrentDirectory& operator=(const CurrentDirectory&) = delete;

 private:
  std::filesystem::path previous_;
};

// A TempDir that is the current directory for its whole life: the current
// directory moves back before the directory is removed.
class ScratchDirectory : public TempDir {
 public:
  explicit ScratchDirectory(const std::string& prefix) : TempDir(prefix), current_(path()) {}

 private:
  CurrentDirectory current_;
};

// The whole contents of a file (empty when it cannot be read).
inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Makes or replaces a file with these bytes.
inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace okq::testkit
