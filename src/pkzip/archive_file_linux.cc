#include "pkzip/archive_file.hh"
#include "pkzip/archive_file_posix.hh"
#include "pkzip/archive_file_shared.hh"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "pkzip/pause_point.hh"
#include "pkzip/refusal.hh"

namespace okq::pkzip {
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kWritebackUnit = 64 << 20;

// A directory of a path without links, opened one component at a time from
// the root: a component that has become a link since the path was resolved
// is refused (ENOTDIR), never followed. Only search permission is needed.
int openWithoutLinks(const fs::path& directory) {
  int fd = open(directory.is_absolute() ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  for (const fs::path& component : directory.relative_path()) {
    if (fd < 0) break;
    if (component.empty()) continue;
    const int next = openat(fd, component.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int error = errno;
    close(fd);
    fd = next;
    errno = error;
  }
  return fd;
}

// Tells the place's notice that the archive is held, from a thread of its
// own once the wait has lasted kWaitToldAfterMs, while the caller waits in
// the kernel; nothing when the wait ends sooner.
class WaitTold {
 public:
  explicit WaitTold(const ArchivePlace& place)
      : teller_([this, &place] {
          std::unique_lock lock(mutex_);
          if (!ended_.wait_for(lock, std::chrono::milliseconds(kWaitToldAfterMs), [this] { return over_; })) {
            place.tell("Waiting: another program has " + shownPath(place.path()) + " locked (Ctrl+C stops PKZIP)");
          }
        }) {}
  ~WaitTold() {
    {
      const std::lock_guard lock(mutex_);
      over_ = true;
    }
    ended_.notify_one();
    teller_.join();
  }
  WaitTold(const WaitTold&) = delete;
  WaitTold& operator=(const WaitTold&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  bool over_ = false;
  std::thread teller_;  // last: it starts once the rest is made
};

// 0, or flock's errno value. Anyone who may read the archive can hold a
// lock on it (a shared one, for as long as they like) and keep PKZIP
// waiting: after a while it says so.
int lockExclusive(int fd, const ArchivePlace& place) {
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
  if (errno != EWOULDBLOCK) return errno;
  const WaitTold told(place);
  while (flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

}  // namespace

struct HostDirectory {
  explicit HostDirectory(int opened) : fd(opened) {}
  ~HostDirectory() { close(fd); }
  HostDirectory(const HostDirectory&) = delete;
  HostDirectory& operator=(const HostDirectory&) = delete;
  const int fd;
};

fs::path hostPath(const std::string& name) { return fs::path(name); }

// Opening never waits on a device or a pipe: only a regular file is taken.
// Its directory is held, so that it is removed from there later, whatever
// has become of the path.
FileToAdd readFileToAdd(const std::string& path) {
  FileToAdd file{path, entryNameOf(path, path), {}, {}, {}};
  const fs::path parent = fs::path(path).parent_path();
  const int directory = open(parent.empty() ? "." : parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) cannotRead(path, errno);
  file.directory = std::make_shared<HostDirectory>(directory);
  // Kept open until the member is written; the reader owns it.
  const auto input = std::make_shared<Descriptor>();
  input->fd = openat(directory, file.entryName.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  takeDescriptor(file, input);
  return file;
}

fs::path withoutLinks(const fs::path& path, bool exists) {
  std::error_code error;
  const fs::path directory = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  fs::path target = exists ? fs::canonical(path, error) : fs::canonical(directory, error) / path.filename();
  if (error) {
    throw Refusal("cannot open archive " + shownPath(path) + ": " + error.message() +
                  "; check the archive's name");
  }
  return target;
}

ArchivePlace::ArchivePlace(const fs::path& resolved, Notice notice)
    : path_(resolved), notice_(std::move(notice)), name_(resolved.filename().native()) {
  pausePoint("resolved");
  directory_ = openWithoutLinks(resolved.parent_path());
  if (directory_ >= 0) return;
  const int error = errno;
  if (error == ENOTDIR || error == ELOOP) {
    throw Refusal("a directory on the way to " + shownPath(path_) +
                  " was replaced while PKZIP ran (it is no longer a directory, or now a link); "
                  "check the archive's path and run PKZIP again");
  }
  throw Refusal("cannot open the directory of archive " + shownPath(path_) + ": " + errnoText(error) +
                "; check the archive's path");
}

ArchivePlace::~ArchivePlace() {
  if (directory_ >= 0) close(directory_);
}

std::optional<FileInfo> ArchivePlace::info() const {
  struct stat info {};
  if (fstatat(directory_, name_.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return infoFrom(info);
}

void checkMayWrite(const ArchivePlace& archive) {
  if (faccessat(archive.directory_, archive.name_.c_str(), W_OK, AT_EACCESS) != 0) {
    throw Refusal(shownPath(archive.path()) + " may not be written (" + errnoText(errno) +
                  "); make it writable (chmod u+w) or ask its owner");
  }
}

// Only the file that was read goes: a file put at its name meanwhile stays.
// (Between the look and the removal no system call can tell them apart.)
std::optional<std::string> removeMovedFile(const FileToAdd& file) {
  const int directory = file.directory->fd;
  struct stat now {};
  if (fstatat(directory, file.entryName.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
      !sameFile(infoFrom(now), file.info)) {
    return "did not remove it: another file took its name while PKZIP ran; check which one you want";
  }
  if (unlinkat(directory, file.entryName.c_str(), 0) == 0) return std::nullopt;
  return "cannot remove it: " + errnoText(errno) + "; remove it by hand";
}

// The lock is taken on the file, then the name is looked at again: a PKZIP
// that held it may have renamed a new archive over it meanwhile, and then
// that one is opened and locked in turn.
ArchiveReader::ArchiveReader(const ArchivePlace& place) : path_(place.path()) {
  for (;;) {
    // Not blocking: a named pipe put in the archive's place after it was
    // examined would otherwise wait here for a writer; the caller refuses it.
    fd_ = openat(place.directory_, place.name_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    struct stat info {};
    if (fd_ < 0 || fstat(fd_, &info) != 0) cannotReadArchive(path_, errno);
    info_ = infoFrom(info);
    if (!info_.regular) return;  // refused by the caller
    pausePoint("locking");
    // Waits as long as the other PKZIP takes; a stop signal ends the wait
    // and the process. Some network file systems have no locks.
    const int lockError = lockExclusive(fd_, place);
    if (lockError != 0 && lockError != ENOLCK && lockError != EOPNOTSUPP) {
      throw Refusal("cannot lock archive " + shownPath(path_) + ": " + errnoText(lockError) +
                    "; check the disk and run PKZIP again");
    }
    const std::optional<FileInfo> atName = place.info();
    if (lockError != 0 || (atName && sameFile(*atName, info_))) {
      // What it is once locked: the wait may have lasted a writer's change.
      if (fstat(fd_, &info) == 0) info_ = infoFrom(info);
      return;
    }
    close(fd_);
  }
}

ArchiveWriter::ArchiveWriter(const ArchivePlace& archive, safe_replace::UnfinishedRecord* record)
    : place_(archive), archive_(archive.path()) {
  if (const int error = file_.create(archive.directory_, archive.name_, newArchiveOptions(record)); error != 0) {
    cannotCreate(error);
  }
  buffer_.reserve(kBlock);
  pausePoint("created");
}

ArchiveWriter::~ArchiveWriter() = default;

void ArchiveWriter::writeAt(const char* bytes, std::size_t length, std::uint64_t at) {
  const std::uint64_t firstUnit = at / kWritebackUnit;
  const std::uint64_t endUnit = (at + length) / kWritebackUnit;
  if (const int error = writeAllAt(file_.fd(), bytes, length, at); error != 0) failed("write", error);
  // As in the kernel's copy: the disk starts on each 64 MB piece once it is
  // whole, so that the fsync at the end waits for the last piece only.
  if (endUnit > firstUnit) {
    sync_file_range(file_.fd(), static_cast<off_t>(firstUnit * kWritebackUnit),
                    static_cast<off_t>((endUnit - firstUnit) * kWritebackUnit), SYNC_FILE_RANGE_WRITE);
  }
}

void ArchiveWriter::copyFrom(const ArchiveReader& from, std::uint64_t offset, std::uint64_t length) {
  flush();
#ifdef PKZIP_PAUSE_POINTS
  // One kernel call may copy the whole archive; the test build copies in
  // two halves so that a test can hold it in the middle.
  if (length >= 2 * 4096) {
    const std::uint64_t half = length / 2 / 4096 * 4096;
    copyKernel(from, offset, half);
    pausePoint("copying");
    offset += half;
    length -= half;
  }
#endif
  copyKernel(from, offset, length);
}

void ArchiveWriter::copyKernel(const ArchiveReader& reader, std::uint64_t offset, std::uint64_t length) {
  const int from = reader.fd_;
  // Shared blocks: only whole blocks at the same place in a block of both
  // files can be cloned; what is left is copied.
  constexpr std::uint64_t kCloneUnit = 4096;
  if (mayClone_ && offset % kCloneUnit == 0 && written_ % kCloneUnit == 0 && length >= kCloneUnit) {
    file_clone_range range{};
    range.src_fd = from;
    range.src_offset = offset;
    range.src_length = length / kCloneUnit * kCloneUnit;
    range.dest_offset = written_;
    if (ioctl(file_.fd(), FICLONERANGE, &range) == 0) {
      offset += range.src_length;
      length -= range.src_length;
      written_ += range.src_length;
      position_ += range.src_length;
    } else {
      mayClone_ = false;
    }
  }
  while (length > 0 && mayCopyInKernel_) {
    auto in = static_cast<off_t>(offset);
    auto out = static_cast<off_t>(written_);
    const ssize_t count = copy_file_range(from, &in, file_.fd(), &out, std::min<std::uint64_t>(length, kWritebackUnit), 0);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)) {
      mayCopyInKernel_ = false;
      break;
    }
    if (count < 0) failed("write", errno);
    if (count == 0) throw archiveChanged(archive_);
    // The disk starts on each piece while the next is copied, so that the
    // fsync at the end waits for the last piece, not for all of them.
    sync_file_range(file_.fd(), static_cast<off_t>(written_), count, SYNC_FILE_RANGE_WRITE);
    offset += static_cast<std::uint64_t>(count);
    length -= static_cast<std::uint64_t>(count);
    written_ += static_cast<std::uint64_t>(count);
    position_ += static_cast<std::uint64_t>(count);
  }
  copyByReads(reader, offset, length);
}

// A writer that takes no lock and renames its own update over the name
// just after this one (zip -m, say, having read the archive before) drops
// what was added; nothing can keep it from that, but the files to add stay,
// so that none is lost. Looked at once, after the directory's sync.
void ArchiveWriter::commit(ArchiveReader* old) {
  flush();
  giveIdentity(old);
  pausePoint("written");
  if (const int error = file_.sync(); error != 0) failed("write", error);
  pausePoint("synced");
  struct stat written {};
  if (fstat(file_.fd(), &written) != 0) failed("write", errno);
  putInPlace(old);
  pausePoint("renamed");
  const std::optional<FileInfo> now = place_.info();
  if (!now || !sameFile(*now, infoFrom(written))) {
    throw ArchiveReplaced("another program replaced " + shownPath(archive_) +
                          " meanwhile, right after PKZIP had put the updated archive in place, so PKZIP deleted "
                          "none of the files it added; see what the archive holds now (unzip -l) and run PKZIP "
                          "again for what is missing");
  }
}

}  // namespace okq::pkzip
