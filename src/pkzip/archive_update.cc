#include "pkzip/archive_update.hh"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <filesystem>
#include <memory>

#include "pkzip/refusal.hh"

namespace okq::pkzip {
namespace fs = std::filesystem;

namespace {

struct FileToAdd {
  std::string path;
  std::string entryName;
  std::string bytes;
  struct stat info {};
};

struct ArchiveDeleter {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ArchiveHandle = std::unique_ptr<zip_t, ArchiveDeleter>;

struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
};

FileToAdd readFile(const std::string& path) {
  FileToAdd file{path, fs::path(path).filename().native(), {}, {}};
  if (file.entryName.empty() || file.entryName == "." || file.entryName == "..") {
    throw Refusal(shown(path) + " is not a file name");
  }
  const Descriptor input{open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (input.fd < 0) throw Refusal("cannot read " + shown(path) + ": " + errnoText(errno));
  if (fstat(input.fd, &file.info) != 0) {
    throw Refusal("cannot read " + shown(path) + ": " + errnoText(errno));
  }
  if (!S_ISREG(file.info.st_mode)) throw Refusal(shown(path) + " is not a regular file");
  char buffer[65536];
  for (;;) {
    const ssize_t count = read(input.fd, buffer, sizeof buffer);
    if (count == 0) break;
    if (count < 0) {
      if (errno == EINTR) continue;
      throw Refusal("cannot read " + shown(path) + ": " + errnoText(errno));
    }
    file.bytes.append(buffer, static_cast<std::size_t>(count));
  }
  return file;
}

// The checks that need all files together: moving the archive into itself
// would delete it, and two files for one entry would lose the first.
void checkPlan(const ArchivePath& archive, const std::vector<FileToAdd>& files) {
  struct stat archiveInfo {};
  const bool haveArchive = archive.exists && stat(archive.path.c_str(), &archiveInfo) == 0;
  if (haveArchive && S_ISDIR(archiveInfo.st_mode)) {
    throw Refusal(shown(archive.path.native()) + " is a directory, not an archive");
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    const FileToAdd& file = files[i];
    if (haveArchive && file.info.st_dev == archiveInfo.st_dev &&
        file.info.st_ino == archiveInfo.st_ino) {
      throw Refusal(shown(file.path) + " is the archive itself");
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (equalsIgnoringAsciiCase(files[j].entryName, file.entryName)) {
        throw Refusal(shown(files[j].path) + " and " + shown(file.path) +
                      " would both be the entry " + shown(file.entryName));
      }
    }
  }
}

std::string openErrorText(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

ArchiveHandle openArchive(const ArchivePath& archive) {
  // An archive found is opened as it is, never created afresh should it
  // vanish meanwhile; one to be created must not appear meanwhile either.
  const int flags = archive.exists ? ZIP_CHECKCONS : ZIP_CREATE | ZIP_EXCL;
  int code = 0;
  zip_t* opened = zip_open(archive.path.c_str(), flags, &code);
  if (opened == nullptr) {
    throw Refusal("cannot open archive " + shown(archive.path.native()) + ": " +
                  openErrorText(code));
  }
  return ArchiveHandle(opened);
}

void dropEntriesNamed(zip_t* archive, const std::vector<FileToAdd>& files) {
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const char* name = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
    if (name == nullptr) continue;
    for (const FileToAdd& file : files) {
      if (equalsIgnoringAsciiCase(name, file.entryName)) {
        if (zip_delete(archive, index) != 0) {
          throw Refusal("cannot replace entry " + shown(name) + ": " + zip_strerror(archive));
        }
        break;
      }
    }
  }
}

void addEntry(zip_t* archive, const FileToAdd& file) {
  // The buffer is borrowed, not copied: `file` outlives zip_close.
  zip_source_t* source = zip_source_buffer(archive, file.bytes.data(), file.bytes.size(), 0);
  if (source == nullptr) {
    throw Refusal("cannot add " + shown(file.path) + ": " + zip_strerror(archive));
  }
  const zip_int64_t index = zip_file_add(archive, file.entryName.c_str(), source, ZIP_FL_ENC_GUESS);
  if (index < 0) {
    zip_source_free(source);
    throw Refusal("cannot add " + shown(file.path) + ": " + zip_strerror(archive));
  }
  const auto entry = static_cast<zip_uint64_t>(index);
  if (zip_set_file_compression(archive, entry, ZIP_CM_DEFLATE, 0) != 0 ||
      zip_file_set_mtime(archive, entry, file.info.st_mtim.tv_sec, 0) != 0) {
    throw Refusal("cannot add " + shown(file.path) + ": " + zip_strerror(archive));
  }
}

// Reread for the progress report only; the archive is already in place.
std::vector<AddedFile> describeAdded(const fs::path& path, const std::vector<FileToAdd>& files) {
  std::vector<AddedFile> added;
  int code = 0;
  const ArchiveHandle archive(zip_open(path.c_str(), ZIP_RDONLY, &code));
  for (const FileToAdd& file : files) {
    AddedFile entry{file.entryName, file.bytes.size(), std::nullopt};
    zip_stat_t info;
    if (archive && zip_stat(archive.get(), file.entryName.c_str(), 0, &info) == 0 &&
        (info.valid & ZIP_STAT_COMP_SIZE) != 0) {
      entry.compressedSize = info.comp_size;
    }
    added.push_back(entry);
  }
  return added;
}

// libzip renames its new archive over the path it opened, which would put a
// copy in place of a symbolic link and leave the archive it names as it was.
ArchivePath archiveToWrite(const ArchivePath& archive) {
  if (!archive.exists) return archive;
  std::error_code error;
  fs::path target = fs::canonical(archive.path, error);
  if (error) {
    throw Refusal("cannot open archive " + shown(archive.path.native()) + ": " + error.message());
  }
  return {target, true};
}

}  // namespace

MoveOutcome moveIntoArchive(const ArchivePath& found, const std::vector<std::string>& paths) {
  std::vector<FileToAdd> files;
  for (const std::string& path : paths) files.push_back(readFile(path));
  const ArchivePath archive = archiveToWrite(found);
  checkPlan(archive, files);

  ArchiveHandle handle = openArchive(archive);
  dropEntriesNamed(handle.get(), files);
  for (const FileToAdd& file : files) addEntry(handle.get(), file);
  if (zip_close(handle.get()) != 0) {
    throw Refusal("cannot write archive " + shown(archive.path.native()) + ": " +
                  zip_strerror(handle.get()));
  }
  static_cast<void>(handle.release());  // zip_close freed it

  MoveOutcome outcome{describeAdded(archive.path, files), {}};
  for (const FileToAdd& file : files) {
    if (unlink(file.path.c_str()) != 0) {
      outcome.notRemoved.push_back("added " + shown(file.path) + " to " +
                                   shown(archive.path.native()) +
                                   " but cannot remove it: " + errnoText(errno));
    }
  }
  return outcome;
}

}  // namespace okq::pkzip
