/*
 * Writing queues each member with libzip and lets the closing call produce the file, while reading
 * opens the archive with a consistency check and pulls each member out twice, decoded and raw. The
 * map-based pair is a thin layer over the vector-based one: it writes deflated with no set time,
 * and turns the reader's exception into a string.
 */
#include "zip_archives.hh"

#include <memory>
#include <random>
#include <stdexcept>

namespace okq::testkit {

namespace {

// Discarding closes without writing, which is enough for an archive opened read-only, and it also
// runs when readArchive throws midway.
struct ArchiveDeleter {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};

}  // namespace

void writeArchive(const std::filesystem::path& path, const std::vector<Member>& members) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (archive == nullptr) throw std::runtime_error("cannot create " + path.string());
  for (const Member& member : members) {
    // The final 0 leaves the bytes owned by the member, and libzip reads them only in zip_close,
    // so `members` must stay unchanged until then.
    zip_source_t* source = zip_source_buffer(archive, member.bytes.data(), member.bytes.size(), 0);
    const zip_int64_t index = source == nullptr ? -1 : zip_file_add(archive, member.name.c_str(), source, ZIP_FL_ENC_RAW);
    if (index < 0) {
      // A successful zip_file_add takes over the source; after a failure it is still ours to free,
      // and freeing null does nothing.
      zip_source_free(source);
      zip_discard(archive);
      throw std::runtime_error("cannot add " + member.name);
    }
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), member.method, 0);
    if (member.mtime != 0) zip_file_set_mtime(archive, static_cast<zip_uint64_t>(index), member.mtime, 0);
  }
  if (zip_close(archive) != 0) {
    // A failed zip_close leaves the archive open, so it still has to be released.
    zip_discard(archive);
    throw std::runtime_error("cannot write " + path.string());
  }
}

std::vector<Member> randomMembers(int count, std::size_t size, unsigned seed) {
  std::mt19937_64 random(seed);
  std::vector<Member> members;
  for (int i = 0; i < count; ++i) {
    std::string bytes(size, '\0');
    // Each byte keeps the low 8 bits of one draw, and the generator runs on across members, so
    // their contents differ while a given seed repeats the whole set.
    for (char& byte : bytes) byte = static_cast<char>(random());
    members.push_back({"DATA" + std::to_string(i) + ".BIN", bytes, ZIP_CM_STORE, kFileTime, {}});
  }
  return members;
}

std::vector<Member> readArchive(const std::filesystem::path& path) {
  int code = 0;
  const std::unique_ptr<zip_t, ArchiveDeleter> archive(zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
  if (!archive) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const std::string what = "cannot open " + path.string() + ": " + zip_error_strerror(&error);
    zip_error_fini(&error);
    throw std::runtime_error(what);
  }
  std::vector<Member> members;
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    zip_stat_t info;
    if (zip_stat_index(archive.get(), i, ZIP_FL_ENC_RAW, &info) != 0) {
      throw std::runtime_error(std::string("cannot stat a member: ") + zip_strerror(archive.get()));
    }
    Member member{info.name, {}, info.comp_method, info.mtime, {}};
    // Flag 0 yields the decompressed bytes, ZIP_FL_COMPRESSED the data as stored; for a
    // ZIP_CM_STORE member the two are equal.
    for (const zip_flags_t flags : {zip_flags_t{0}, zip_flags_t{ZIP_FL_COMPRESSED}}) {
      zip_file_t* file = zip_fopen_index(archive.get(), i, flags);
      if (file == nullptr) throw std::runtime_error("cannot read " + member.name + ": " + zip_strerror(archive.get()));
      std::string& bytes = flags == 0 ? member.bytes : member.compressed;
      char buffer[4096];
      zip_int64_t got = 0;
      while ((got = zip_fread(file, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<std::size_t>(got));
      zip_fclose(file);
      // zip_fread gives 0 at the end and -1 on an error, checked after the close so that the
      // handle is freed either way.
      if (got < 0) throw std::runtime_error("cannot read " + member.name);
    }
    members.push_back(member);
  }
  return members;
}

// Returns the first match, or null; the pointer is into `members` and lasts only as long as that
// element stays in place.
const Member* findMember(const std::vector<Member>& members, std::string_view name) {
  for (const Member& member : members) {
    if (member.name == name) return &member;
  }
  return nullptr;
}

void writeMembers(const std::filesystem::path& path, const Members& members) {
  std::vector<Member> all;
  for (const auto& [name, bytes] : members) all.push_back({name, bytes, ZIP_CM_DEFLATE, 0, {}});
  writeArchive(path, all);
}

Members readMembers(const std::filesystem::path& path, std::string& error) {
  Members members;
  try {
    // readArchive finishes before the first assignment, so a failure gives an empty map, never a
    // partial one. Of duplicate names the last wins.
    for (Member& member : readArchive(path)) members[member.name] = std::move(member.bytes);
  } catch (const std::runtime_error& failure) {
    error = failure.what();
  }
  return members;
}

}  // namespace okq::testkit
