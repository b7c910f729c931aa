/*
 * Writes a zip archive in one forward pass, each member going straight to the file while its
 * directory entry gathers in memory, to follow the last member with the end records. One block of
 * data and one CRC serve all members, so only the names and offsets differ between entries. The
 * rest sets up an XFS image through shell commands, reporting failure by a reason rather than an
 * exception, and measures free space.
 */
#include "bench/pkzip_fixtures.hh"

#include <sys/statvfs.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

#include "pkzip/zip_directory.hh"
#include "pkzip/zip_format.hh"

namespace okq::bench {
namespace fs = std::filesystem;
using pkzip::putLittle;

namespace {

std::string memberName(std::uint64_t index) {
  char name[32];
  std::snprintf(name, sizeof name, "data/%06llu.bin", static_cast<unsigned long long>(index));
  return name;
}

// Local and directory headers share this run of fields; the caller writes what comes before and
// after. Stored data has equal packed and unpacked sizes, hence `size` twice.
void putHeaderFields(std::string& out, std::uint32_t crc, std::uint64_t size, const std::string& name) {
  putLittle(out, 20, 2);      // version needed
  putLittle(out, 0, 2);       // flags
  putLittle(out, 0, 2);       // stored
  putLittle(out, 0x6000, 2);  // 12:00
  putLittle(out, 0x52CF, 2);  // 2021-06-15
  putLittle(out, crc, 4);
  putLittle(out, size, 4);
  putLittle(out, size, 4);
  putLittle(out, name.size(), 2);
}

int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

}  // namespace

void writeStoredArchive(const fs::path& path, std::uint64_t entries, std::uint64_t memberBytes) {
  // One block of random bytes serves as every member's data; members of
  // 4 GiB or more are not needed here.
  std::string data(memberBytes, '\0');
  // The fixed seed gives the same bytes on each run.
  std::mt19937_64 random(7);
  for (char& byte : data) byte = static_cast<char>(random());
  const auto crc = static_cast<std::uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::string directory;
  std::uint64_t offset = 0;
  for (std::uint64_t i = 0; i < entries; ++i) {
    const std::string name = memberName(i);
    std::string header;
    putLittle(header, 0x04034b50, 4);
    putHeaderFields(header, crc, memberBytes, name);
    putLittle(header, 0, 2);
    header += name;
    out.write(header.data(), static_cast<std::streamsize>(header.size()));
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    // An offset too big for four bytes goes into a 12-byte zip64 extra field: id 1, length 8, then
    // the offset. With 100,000,000-byte members each takes 100,000,045 bytes, so member 43, at
    // 4,300,001,935, is the first to need it.
    const bool far = offset >= pkzip::kMax32;
    putLittle(directory, 0x02014b50, 4);
    putLittle(directory, 3 << 8 | 20, 2);
    putHeaderFields(directory, crc, memberBytes, name);
    putLittle(directory, far ? 12 : 0, 2);
    putLittle(directory, 0, 2);
    putLittle(directory, 0, 2);
    putLittle(directory, 0, 2);
    putLittle(directory, 0100644u << 16, 4);
    putLittle(directory, far ? pkzip::kMax32 : offset, 4);
    directory += name;
    if (far) {
      putLittle(directory, 1, 2);
      putLittle(directory, 8, 2);
      putLittle(directory, offset, 8);
    }
    offset += header.size() + data.size();
  }
  out.write(directory.data(), static_cast<std::streamsize>(directory.size()));
  // `offset` has now passed the last member, so it is where the directory starts.
  const std::string end = pkzip::endRecords(entries, offset, directory.size(), "");
  out.write(end.data(), static_cast<std::streamsize>(end.size()));
  // Stream errors stick, so this one check also covers the open and the earlier writes.
  if (!out.flush()) throw std::runtime_error("cannot write " + path.native());
}

ReflinkMount::ReflinkMount(const fs::path& image, const fs::path& where) : image_(image), where_(where) {
  if (run("command -v mkfs.xfs") != 0) {
    why_ = "mkfs.xfs is not installed (xfsprogs)";
    return;
  }
  fs::create_directories(where_);
  if (run("truncate -s 4G '" + image_.native() + "'") != 0 ||
      run("mkfs.xfs -f -q -m reflink=1 '" + image_.native() + "'") != 0) {
    why_ = "mkfs.xfs could not make an image with reflink";
    return;
  }
  if (run("mount -o loop '" + image_.native() + "' '" + where_.native() + "'") != 0) {
    why_ = "the image could not be mounted on a loop device (needs root and loop devices)";
    return;
  }
  mounted_ = true;
}

ReflinkMount::~ReflinkMount() {
  // Unmount first, as the mount is backed by the image.
  if (mounted_) run("umount '" + where_.native() + "'");
  std::error_code error;
  fs::remove(image_, error);
}

std::uint64_t freeBytes(const fs::path& path) {
  struct statvfs info {};
  // Zero on failure makes the callers skip their large cases.
  if (statvfs(path.c_str(), &info) != 0) return 0;
  return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

}  // namespace okq::bench
