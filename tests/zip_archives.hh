// Zip archives for the tests, written and read back with libzip, one of the
// independent readers the archives are checked with: member by member with
// the raw compressed data, or just each member's bytes by name.
#pragma once

#include <zip.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace okq::testkit {

inline constexpr std::time_t kFileTime = 1623760496;  // 2021-06-15 12:34:56 UTC, an even second

struct Member {
  std::string name;
  std::string bytes;
  zip_int32_t method = ZIP_CM_DEFLATE;
  std::time_t mtime = 0;   // 0: the time of writing
  std::string compressed;  // filled in by readArchive only
};

// Names are stored as their bytes, unmarked. Throws on a failure.
void writeArchive(const std::filesystem::path& path, const std::vector<Member>& members);
// `count` stored members DATA0.BIN, DATA1.BIN..., each of `size` random
// bytes from `seed`.
std::vector<Member> randomMembers(int count, std::size_t size, unsigned seed);
// Every member after libzip's consistency check; throws when the archive
// cannot be read whole.
std::vector<Member> readArchive(const std::filesystem::path& path);
const Member* findMember(const std::vector<Member>& members, std::string_view name);

// Each member's bytes by its name, for a test that compares the whole
// archive: written deflated, and read back with `error` saying what could
// not be read (empty when all could).
using Members = std::map<std::string, std::string>;
void writeMembers(const std::filesystem::path& path, const Members& members);
Members readMembers(const std::filesystem::path& path, std::string& error);

}  // namespace okq::testkit
