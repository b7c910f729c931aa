// The name is looked at with lstat only: a symlink, FIFO, device, directory
// or socket standing there is refused before anything is opened, and the
// final rename replaces the name itself, never what a link points to. The
// new file is created exclusively (O_EXCL never follows a link), in the
// name's own directory so that the rename cannot cross file systems: with the
// user's umask, or with the earlier file's permission bits when it replaces
// one. While it exists its name is also kept in a plain buffer, so that a
// signal handler ending the process can still remove it.
//
// A directory the user may not write, holding a file the user may, is written
// in place: the file is opened without following a link and without waiting
// (a FIFO swapped in never blocks), must be the very file that was examined,
// and is refused when another hard link shares it, since that name's text
// would change too. Its old text stays until the close, which cuts it to zero
// and writes the lines; a failure from there on cannot give the old text back.
#include "console/posix/text_file.hh"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "console/posix/run_signals.hh"

namespace okq {
namespace {

constexpr int kCreateAttempts = 100;

char gUnfinished[PATH_MAX];
std::atomic<bool> gHaveUnfinished{false};

static_assert(std::atomic<bool>::is_always_lock_free);

void rememberUnfinished(const std::string& name) {
  gHaveUnfinished.store(false);
  if (name.size() >= sizeof gUnfinished) return;  // cannot occur: open() refused longer names
  std::memcpy(gUnfinished, name.c_str(), name.size() + 1);
  gHaveUnfinished.store(true);
}

void forgetUnfinished() { gHaveUnfinished.store(false); }

// Six letters or digits that another user cannot guess ahead of time.
std::string randomSuffix() {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[6];
  if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    const auto seed = static_cast<unsigned long>(::time(nullptr)) ^ (static_cast<unsigned long>(::getpid()) << 16) ^
                      reinterpret_cast<uintptr_t>(&bytes);
    for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(seed >> (i * 5));
  }
  std::string suffix;
  for (unsigned char b : bytes) suffix += kAlphabet[b % (sizeof kAlphabet - 1)];
  return suffix;
}

// EINTR means a signal's handler ran: one that ends the run stops the wait,
// any other (a resize) lets the call be made again.
bool endsTheRun(int error) { return error == EINTR && pendingTerminationSignal() != 0; }

}  // namespace

void removeUnfinishedTextFile() noexcept {
  if (gHaveUnfinished.exchange(false)) ::unlink(gUnfinished);
}

std::string TextFile::messageFor(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return "Disk full";
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
      return "Permission denied";
    case ENOENT:
    case ENOTDIR:
      return "Path not found";
    case EMFILE:
    case ENFILE:
      return "Too many files";
    default:
      return "Path/File access error";
  }
}

TextFile::~TextFile() { abandon(); }

std::optional<std::string> TextFile::open(const std::string& hostName) {
  if (fd_ >= 0) {
    if (auto failure = close()) return failure;
  }
  interrupted_ = false;
  if (hostName.empty() || hostName.size() + 32 >= PATH_MAX) return messageFor(ENAMETOOLONG);
  struct stat standing {};  // st_mode stays 0 when nothing stands at the name
  if (::lstat(hostName.c_str(), &standing) == 0) {
    if (!S_ISREG(standing.st_mode)) return messageFor(EISDIR);  // "Path/File access error"
    // A rename could replace a file that the user may not write; on the PC
    // a read-only file cannot be replaced, and here it is not either.
    if (::faccessat(AT_FDCWD, hostName.c_str(), W_OK, AT_EACCESS) != 0) return messageFor(errno);
  } else if (errno != ENOENT) {
    return messageFor(errno);
  }
  target_ = hostName;
  buffer_.clear();
  const bool earlier = standing.st_mode != 0;
  const int error = createBeside(earlier ? &standing : nullptr);
  if (error == 0) return std::nullopt;
  if (earlier && (error == EACCES || error == EPERM)) return openInPlace(standing);
  interrupted_ = endsTheRun(error);
  return messageFor(error);
}

int TextFile::createBeside(const struct stat* earlier) {
  const mode_t mode = earlier != nullptr ? earlier->st_mode & 0777 : 0666;
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    const std::string name = target_ + std::string(kNewFileMark) + randomSuffix();
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
    if (fd >= 0) {
      // Only once it is ours: a signal handler must never remove a file
      // that someone else had made under that name.
      rememberUnfinished(name);
      fd_ = fd;
      newName_ = name;
      if (earlier != nullptr && ::fchmod(fd, mode) != 0) {
        // The umask could only take bits away, and fchmod gives them back
        // whole; a file system without such bits keeps what it made, which
        // is never more than the earlier file had.
      }
      return 0;
    }
    const int error = errno;
    if (error == EEXIST) continue;  // someone's file, or a link planted there: another name
    if (error == EINTR && !endsTheRun(error)) continue;
    return error;
  }
  return EEXIST;
}

std::optional<std::string> TextFile::openInPlace(const struct stat& examined) {
  int fd;
  while ((fd = ::open(target_.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)) < 0) {
    const int error = errno;
    if (error == EINTR && !endsTheRun(error)) continue;
    interrupted_ = endsTheRun(error);
    return messageFor(error);  // a link put there since: ELOOP, "Path/File access error"
  }
  struct stat opened {};
  const bool same = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_dev == examined.st_dev &&
                    opened.st_ino == examined.st_ino;
  if (!same || opened.st_nlink != 1) {
    ::close(fd);
    return messageFor(same ? EACCES : EISDIR);
  }
  fd_ = fd;
  inPlace_ = true;
  return std::nullopt;
}

std::optional<std::string> TextFile::writeLine(std::string_view text) {
  if (fd_ < 0) {
    interrupted_ = false;
    return std::string("Bad file number");
  }
  buffer_.append(text);
  buffer_.append("\r\n");
  // Written in place, the earlier text stays until the close.
  if (buffer_.size() >= 4096 && !inPlace_) return flush();
  return std::nullopt;
}

std::optional<std::string> TextFile::fail(int error) {
  interrupted_ = endsTheRun(error);
  abandon();
  return messageFor(error);
}

std::optional<std::string> TextFile::flush() {
  size_t done = 0;
  while (done < buffer_.size()) {
    const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0) {
      if (errno == EINTR && !endsTheRun(errno)) continue;
      return fail(errno);
    }
    done += static_cast<size_t>(n);
  }
  buffer_.clear();
  return std::nullopt;
}

std::optional<std::string> TextFile::close() {
  if (fd_ < 0) return std::nullopt;
  if (!inPlace_) {
    if (auto failure = flush()) return failure;
  }
  // A run that is being ended by a signal puts no new file in place.
  if (pendingTerminationSignal() != 0) return fail(EINTR);
  if (inPlace_) {
    while (::ftruncate(fd_, 0) != 0) {
      if (errno == EINTR && !endsTheRun(errno)) continue;
      return fail(errno);
    }
    if (auto failure = flush()) return failure;
  }
  // The sync makes a full disk show now, not after the archiver has read a
  // short file, and the rename never puts a file in place that a crash
  // could leave empty.
  while (::fsync(fd_) < 0) {
    if (errno == EINVAL || errno == EROFS) break;  // a file system that cannot sync
    if (errno == EINTR && !endsTheRun(errno)) continue;
    return fail(errno);
  }
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) < 0 && errno != EINTR) return fail(errno);
  if (inPlace_) {
    inPlace_ = false;
    return std::nullopt;
  }
  if (::rename(newName_.c_str(), target_.c_str()) != 0) return fail(errno);
  forgetUnfinished();
  newName_.clear();
  return std::nullopt;
}

void TextFile::abandon() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  inPlace_ = false;  // the earlier file itself is never removed
  if (!newName_.empty()) {
    forgetUnfinished();
    ::unlink(newName_.c_str());
    newName_.clear();
  }
  buffer_.clear();
}

}  // namespace okq
