#include "pkzip/archive_file.hh"
#include "pkzip/archive_file_shared.hh"

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>

#include "pkzip/pause_point.hh"
#include "pkzip/refusal.hh"

namespace okq::pkzip {
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kWritebackUnit = 64 << 20;
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// What a stop signal finds. Only the handler and the writer touch these.
enum Phase : int { kNothingWritten, kWriting, kRenamed };
volatile sig_atomic_t phase = kNothingWritten;
char temporaryPath[PATH_MAX];

void onStopSignal(int signal) {
  if (phase == kRenamed) return;  // the job is done; it finishes as usual
  if (phase == kWriting) unlink(temporaryPath);
  _exit(128 + signal);
}

// The stop signals held back for the lifetime of one of these, so that the
// temporary file's name and the phase always change together.
class StopSignalsHeld {
 public:
  StopSignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (const int signal : kStopSignals) sigaddset(&held, signal);
    sigprocmask(SIG_BLOCK, &held, &before_);
  }
  ~StopSignalsHeld() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
  StopSignalsHeld(const StopSignalsHeld&) = delete;
  StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;

 private:
  sigset_t before_{};
};

void catchStopSignals() {
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  for (const int signal : kStopSignals) sigaddset(&action.sa_mask, signal);
  for (const int signal : kStopSignals) {
    struct sigaction old {};
    // A signal ignored by whoever started us stays ignored.
    if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
}

int syncDirectory(const fs::path& directory) {
  const int fd = open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int result = fsync(fd) == 0 ? 0 : errno;
  close(fd);
  return result;
}

FileInfo infoFrom(const struct stat& stat) {
  FileInfo info;
  info.regular = S_ISREG(stat.st_mode);
  info.directory = S_ISDIR(stat.st_mode);
  info.size = static_cast<std::uint64_t>(stat.st_size);
  info.mode = stat.st_mode;
  info.mtime = stat.st_mtim.tv_sec;
  info.links = stat.st_nlink;
  info.volume = stat.st_dev;
  info.index = stat.st_ino;
  info.owner = stat.st_uid;
  info.group = stat.st_gid;
  return info;
}

struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
};

[[noreturn]] void cannotRead(const std::string& path, int error) {
  throw Refusal("cannot read " + shown(path) + ": " + errnoText(error) +
                (error == EACCES ? "; ask for permission to read it" : "; check the file's name"));
}

}  // namespace

fs::path hostPath(const std::string& name) { return fs::path(name); }

// Opening never waits on a device or a pipe: only a regular file is taken.
FileToAdd readFileToAdd(const std::string& path) {
  FileToAdd file{path, entryNameOf(path, path), {}, {}};
  // Kept open until the member is written; the reader owns it.
  const auto input = std::make_shared<Descriptor>();
  input->fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (input->fd < 0 && errno == ELOOP) {
    throw Refusal(shown(path) + " is a symbolic link, which PKZIP does not follow; give the file it points to");
  }
  struct stat info {};
  if (input->fd < 0 || fstat(input->fd, &info) != 0) cannotRead(path, errno);
  file.info = infoFrom(info);
  takeReader(file, [input, path](char* bytes, std::size_t length) {
    for (;;) {
      const ssize_t count = ::read(input->fd, bytes, length);
      if (count >= 0) return static_cast<std::size_t>(count);
      if (errno != EINTR) cannotRead(path, errno);
    }
  });
  return file;
}

std::optional<FileInfo> infoOf(const fs::path& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return std::nullopt;
  return infoFrom(info);
}

fs::path withoutLinks(const fs::path& path) {
  std::error_code error;
  fs::path target = fs::canonical(path, error);
  if (error) {
    throw Refusal("cannot open archive " + shownPath(path) + ": " + error.message() +
                  "; check the archive's name");
  }
  return target;
}

void checkMayWrite(const fs::path& archive) {
  if (faccessat(AT_FDCWD, archive.c_str(), W_OK, AT_EACCESS) != 0) {
    throw Refusal(shownPath(archive) + " may not be written (" + errnoText(errno) +
                  "); make it writable (chmod u+w) or ask its owner");
  }
}

std::optional<std::string> removeMovedFile(const std::string& path) {
  if (unlink(path.c_str()) == 0) return std::nullopt;
  return errnoText(errno);
}

ArchiveReader::ArchiveReader(const fs::path& path) : path_(path) {
  // Not blocking: a named pipe put in the archive's place after it was
  // examined would otherwise wait here for a writer; the caller refuses it.
  fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat info {};
  if (fd_ < 0 || fstat(fd_, &info) != 0) {
    const int error = errno;
    throw Refusal("cannot read archive " + shownPath(path) + ": " + errnoText(error) +
                  (error == EACCES ? "; ask its owner for read permission" : "; check the archive's name"));
  }
  info_ = infoFrom(info);
}

ArchiveReader::~ArchiveReader() {
  if (fd_ >= 0) close(fd_);
}

std::string ArchiveReader::read(std::uint64_t offset, std::size_t length) const {
  std::string bytes(length, '\0');
  std::size_t got = 0;
  while (got < length) {
    const ssize_t count = pread(fd_, bytes.data() + got, length - got, static_cast<off_t>(offset + got));
    if (count < 0 && errno == EINTR) continue;
    if (count == 0) throw archiveChanged(path_);
    if (count < 0) {
      throw Refusal("cannot read archive " + shownPath(path_) + ": " + errnoText(errno) +
                    "; check the disk and run PKZIP again");
    }
    got += static_cast<std::size_t>(count);
  }
  return bytes;
}

ArchiveWriter::ArchiveWriter(const fs::path& archive) : archive_(archive) {
  catchStopSignals();
  // Named after the archive and the job, so that a copy left by a crash
  // says what it is; the random part keeps two runs apart.
  std::string name = archive.native() + ".PKZIP-unfinished-XXXXXX";
  if (name.size() >= sizeof temporaryPath) {
    throw Refusal("the archive's path " + shownPath(archive) + " is too long; use a shorter one");
  }
  const StopSignalsHeld held;
  fd_ = mkostemp(name.data(), O_CLOEXEC);
  if (fd_ < 0) {
    const int error = errno;
    throw Refusal("cannot write the new archive beside " + shownPath(archive) + ": " +
                  errnoText(error) + remedyFor(error));
  }
  temporary_ = name;
  std::memcpy(temporaryPath, name.c_str(), name.size() + 1);
  phase = kWriting;
  buffer_.reserve(kBlock);
  pausePoint("created");
}

ArchiveWriter::~ArchiveWriter() {
  if (fd_ >= 0) close(fd_);
  if (committed_) return;
  const StopSignalsHeld held;
  unlink(temporary_.c_str());
  phase = kNothingWritten;
}

void ArchiveWriter::failed(const std::string& doing, int error) const {
  throw Refusal("cannot " + doing + " the new archive beside " + shownPath(archive_) + ": " +
                errnoText(error) + remedyFor(error));
}

void ArchiveWriter::writeAt(const char* bytes, std::size_t length, std::uint64_t at) {
  const std::uint64_t firstUnit = at / kWritebackUnit;
  const std::uint64_t endUnit = (at + length) / kWritebackUnit;
  while (length > 0) {
    const ssize_t count = pwrite(fd_, bytes, std::min(length, kBlock), static_cast<off_t>(at));
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) failed("write", count < 0 ? errno : ENOSPC);
    bytes += count;
    length -= static_cast<std::size_t>(count);
    at += static_cast<std::uint64_t>(count);
  }
  // As in the kernel's copy: the disk starts on each 64 MB piece once it is
  // whole, so that the fsync at the end waits for the last piece only.
  if (endUnit > firstUnit) {
    sync_file_range(fd_, static_cast<off_t>(firstUnit * kWritebackUnit),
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
    if (ioctl(fd_, FICLONERANGE, &range) == 0) {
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
    const ssize_t count = copy_file_range(from, &in, fd_, &out, std::min<std::uint64_t>(length, kWritebackUnit), 0);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)) {
      mayCopyInKernel_ = false;
      break;
    }
    if (count < 0) failed("write", errno);
    if (count == 0) throw archiveChanged(archive_);
    // The disk starts on each piece while the next is copied, so that the
    // fsync at the end waits for the last piece, not for all of them.
    sync_file_range(fd_, static_cast<off_t>(written_), count, SYNC_FILE_RANGE_WRITE);
    offset += static_cast<std::uint64_t>(count);
    length -= static_cast<std::uint64_t>(count);
    written_ += static_cast<std::uint64_t>(count);
    position_ += static_cast<std::uint64_t>(count);
  }
  std::string block;
  while (length > 0) {
    block.resize(static_cast<std::size_t>(std::min<std::uint64_t>(length, kBlock)));
    const ssize_t count = pread(from, block.data(), block.size(), static_cast<off_t>(offset));
    if (count < 0 && errno == EINTR) continue;
    if (count == 0) throw archiveChanged(archive_);
    if (count < 0) failed("copy the archive into", errno);
    writeAt(block.data(), static_cast<std::size_t>(count), written_);
    offset += static_cast<std::uint64_t>(count);
    length -= static_cast<std::uint64_t>(count);
    written_ += static_cast<std::uint64_t>(count);
    position_ += static_cast<std::uint64_t>(count);
  }
}

void ArchiveWriter::commit(ArchiveReader* old) {
  flush();
  if (old != nullptr) {
    // Owner and group where this process may give them (root may; a user
    // may keep a group it belongs to); the mode after, since a change of
    // owner clears the set-id bits.
    const FileInfo& identity = old->info();
    // An owner or group this user may not give (EPERM) leaves the new
    // archive the runner's, as any program that replaces a file does;
    // any other failure is the disk's and refuses the update.
    if (fchown(fd_, identity.owner, identity.group) != 0) {
      if (errno != EPERM) failed("set the owner of", errno);
      if (fchown(fd_, static_cast<uid_t>(-1), identity.group) != 0 && errno != EPERM) {
        failed("set the group of", errno);
      }
    }
    if (fchmod(fd_, identity.mode & 07777) != 0) failed("set the mode of", errno);
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    if (fchmod(fd_, 0666 & ~mask) != 0) failed("set the mode of", errno);
  }
  pausePoint("written");
  if (fsync(fd_) != 0) failed("write", errno);
  pausePoint("synced");
  {
    const StopSignalsHeld held;
    const int renamed = old != nullptr
        ? rename(temporary_.c_str(), archive_.c_str())
        : renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, archive_.c_str(), RENAME_NOREPLACE);
    if (renamed != 0) {
      const int error = errno;
      if (error == EEXIST) {
        throw Refusal(shownPath(archive_) + " appeared while PKZIP was creating it; run PKZIP again");
      }
      failed("rename", error);
    }
    committed_ = true;
    phase = kRenamed;
  }
  pausePoint("renamed");
  // The rename is durable once the directory is; a failure here leaves
  // the new archive in place, which is what a crash would leave too.
  syncDirectory(archive_.parent_path());
}

}  // namespace okq::pkzip
