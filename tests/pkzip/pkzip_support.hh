// What the archiver's tests share: a fresh directory per test, files and
// their bytes, zip archives written and read back member by member (raw
// compressed data included), and programs run as processes: the archiver
// itself, Info-ZIP's unzip and zip as readers and writers of our own.
#pragma once

#include <sys/types.h>
#include <zip.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace okq::pkzip::testing {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  const fs::path& path() const { return path_; }
  fs::path operator/(const fs::path& relative) const { return path_ / relative; }

 private:
  fs::path path_;
};

std::optional<std::string> readBytes(const fs::path& path);
void writeBytes(const fs::path& path, std::string_view bytes);
void setMtime(const fs::path& path, std::time_t mtime);

// Every entry below root: a file's bytes, a directory as "<dir>", anything
// else that is not a regular file as "<special>", so that two
// snapshots differ when anything was changed, added or left behind.
std::map<std::string, std::string> snapshot(const fs::path& root);

struct Member {
  std::string name;
  std::string bytes;
  zip_int32_t method = ZIP_CM_DEFLATE;
  std::time_t mtime = 0;
  std::string compressed;  // filled in by readArchive only
};

void writeArchive(const fs::path& path, const std::vector<Member>& members);
// `count` stored members DATA0.BIN, DATA1.BIN..., each of `size` random
// bytes from `seed`.
std::vector<Member> randomMembers(int count, std::size_t size, unsigned seed);
std::vector<Member> readArchive(const fs::path& path);
const Member* findMember(const std::vector<Member>& members, std::string_view name);

struct ProcessResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

struct RunOptions {
  fs::path workingDirectory;
  // Run as an unprivileged user, so that permission bits apply: as "nobody"
  // when the tests run as root, else as the tests' own user.
  bool unprivileged = false;
  // NAME=VALUE settings added to the environment.
  std::vector<std::string> environment = {};
};

// Gives the file to the user RunOptions::unprivileged runs as, so that it
// may write it (a no-op when the tests do not run as root).
void giveToUnprivileged(const fs::path& path);

ProcessResult runProgram(const std::vector<std::string>& argv, const RunOptions& options = {});
ProcessResult runPkzip(const std::vector<std::string>& args, const RunOptions& options = {});
bool onPath(const std::string& program);

// Ordinary CP437 description text: box drawing, a bell, a trailing blank,
// CR LF line ends, an end-of-file mark; none of it may be converted.
std::string descriptionBytes();

inline constexpr std::time_t kFileTime = 1623760496;  // 2021-06-15 12:34:56 UTC, an even second

}  // namespace okq::pkzip::testing
