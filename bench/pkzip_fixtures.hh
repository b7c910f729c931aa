// The archives the archiver's benchmark adds to: written directly (stored
// members of incompressible bytes, so the archive is as large as its data),
// and a reflink file system on a loop device where this machine allows one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace okq::bench {

// An archive of `entries` stored members of `memberBytes` bytes each.
void writeStoredArchive(const std::filesystem::path& path, std::uint64_t entries, std::uint64_t memberBytes);

// An XFS image with reflink, mounted on a loop device for the object's
// lifetime. `why` says what was missing when it could not be made.
class ReflinkMount {
 public:
  ReflinkMount(const std::filesystem::path& image, const std::filesystem::path& where);
  ~ReflinkMount();
  ReflinkMount(const ReflinkMount&) = delete;
  ReflinkMount& operator=(const ReflinkMount&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }
  const std::filesystem::path& path() const { return where_; }

 private:
  std::filesystem::path image_;
  std::filesystem::path where_;
  bool mounted_ = false;
  std::string why_;
};

// Free bytes where `path` lies.
std::uint64_t freeBytes(const std::filesystem::path& path);

}  // namespace okq::bench
