// What the archiver's tests share: files and their bytes, and programs run
// as processes: the archiver itself, Info-ZIP's unzip and zip as readers and
// writers of our own; with the tests' own directory and zip archives.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "temp_dir.hh"
#include "zip_archives.hh"

namespace okq::pkzip::testkit {

namespace fs = std::filesystem;

using ::okq::testkit::CurrentDirectory;
using ::okq::testkit::findMember;
using ::okq::testkit::kFileTime;
using ::okq::testkit::Member;
using ::okq::testkit::randomMembers;
using ::okq::testkit::readArchive;
using ::okq::testkit::TempDir;
using ::okq::testkit::writeArchive;

std::optional<std::string> readBytes(const fs::path& path);
void writeBytes(const fs::path& path, std::string_view bytes);
void setMtime(const fs::path& path, std::time_t mtime);

// Every entry below root: a file's bytes, a directory as "<dir>", anything
// else that is not a regular file as "<special>", so that two
// snapshots differ when anything was changed, added or left behind.
std::map<std::string, std::string> snapshot(const fs::path& root);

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
// The built archiver as the user RunOptions::unprivileged runs as can reach
// it: a copy of it outside the build tree when the tests run as root.
std::string unprivilegedPkzip();
ProcessResult runPkzip(const std::vector<std::string>& args, const RunOptions& options = {});
bool onPath(const std::string& program);

// Ordinary CP437 description text: box drawing, a bell, a trailing blank,
// CR LF line ends, an end-of-file mark; none of it may be converted.
std::string descriptionBytes();

}  // namespace okq::pkzip::testkit
