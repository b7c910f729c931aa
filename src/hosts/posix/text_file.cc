// The name is looked at with lstat only, in its directory held open: a
// symlink, FIFO, device, directory or socket standing there is refused before
// anything is opened, and the final rename replaces the name itself, never
// what a link points to. The new file is the safe replace's (created
// exclusively, never through a link, in the name's own directory so that the
// rename cannot cross file systems): with the user's umask, or with the
// earlier file's permission bits and access control list when it replaces
// one of the user's own. Another user's file lends nothing: its bits could
// open the new file to that user, who might then rewrite it before the
// archiver reads it. While it exists its name is also in the run's record
// (run_signals.hh), so that a signal handler ending the process can still
// remove it.
//
// A directory the user may not write, holding a file the user may, is written
// in place: the file is opened without following a link and without waiting
// (a FIFO swapped in never blocks), must be the very file that was examined,
// and is refused when another hard link shares it, since that name's text
// would change too. Its old text stays until the close, which cuts it to zero
// and writes the lines; a failure from there on cannot give the old text back.
#include "hosts/posix/text_file.hh"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

#include "hosts/posix/run_signals.hh"

namespace okq {
namespace {

// EINTR means a signal's handler ran: one that ends the run stops the wait,
// any other (a resize) lets the call be made again.
bool endsTheRun(int error) { return error == EINTR && pendingTerminationSignal() != 0; }

bool keepWaiting() { return pendingTerminationSignal() == 0; }

constexpr const char* kAccessList = "system.posix_acl_access";

// The access control list of the file `fd` (opened O_PATH) into `list`: 0,
// or the errno value of the failure (ENODATA: it has none).
int accessListOf(int fd, std::string& list) {
  // An O_PATH descriptor names the file to getxattr through /proc.
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t size = ::getxattr(path.c_str(), kAccessList, nullptr, 0);
  if (size < 0) return errno;
  list.resize(static_cast<std::size_t>(size));
  const ssize_t got = ::getxattr(path.c_str(), kAccessList, list.data(), list.size());
  if (got < 0) return errno;  // ERANGE: it grew meanwhile
  list.resize(static_cast<std::size_t>(got));
  return 0;
}

}  // namespace

FileFailure TextFile::failureFor(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return FileFailure::kDiskFull;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
      return FileFailure::kAccessDenied;
    case ENOENT:
    case ENOTDIR:
      return FileFailure::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return FileFailure::kTooManyFiles;
    default:
      return FileFailure::kAccessError;
  }
}

TextFile::~TextFile() { abandon(); }

void TextFile::closeDirectory() {
  if (directory_ >= 0) ::close(directory_);
  directory_ = -1;
}

std::optional<FileFailure> TextFile::open(const std::string& hostName) {
  if (newFile_.isOpen() || inPlaceFd_ >= 0) {
    if (auto failure = close()) return failure;
  }
  interrupted_ = false;
  if (hostName.empty() || hostName.size() + 32 >= PATH_MAX) return failureFor(ENAMETOOLONG);
  const std::size_t slash = hostName.rfind('/');
  const std::string parent =
      slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : hostName.substr(0, slash);
  name_ = slash == std::string::npos ? hostName : hostName.substr(slash + 1);
  if (name_.empty()) return failureFor(EISDIR);  // "Path/File access error"
  closeDirectory();
  directory_ = ::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (directory_ < 0) return failureFor(errno);
  struct stat standing {};  // st_mode stays 0 when nothing stands at the name
  if (::fstatat(directory_, name_.c_str(), &standing, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!S_ISREG(standing.st_mode)) return fail(EISDIR);  // "Path/File access error"
    // A rename could replace a file that the user may not write; on the PC
    // a read-only file cannot be replaced, and here it is not either.
    if (::faccessat(directory_, name_.c_str(), W_OK, AT_EACCESS) != 0) return fail(errno);
  } else if (errno != ENOENT) {
    return fail(errno);
  }
  buffer_.clear();
  const bool earlier = standing.st_mode != 0;
  const int error = createBeside(earlier ? &standing : nullptr);
  if (error == 0) return std::nullopt;
  if (earlier && (error == EACCES || error == EPERM)) return openInPlace(standing);
  return fail(error);
}

int TextFile::createBeside(const struct stat* earlier) {
  // The permission bits only, never the set-id or sticky bits.
  const struct stat* own = earlier != nullptr && earlier->st_uid == ::geteuid() ? earlier : nullptr;
  safe_replace::ReplacementFile::Options options;
  options.mark = kNewFileMark;
  options.mode = own != nullptr ? own->st_mode & 0777 : 0666;
  options.keepWaiting = keepWaiting;
  // Only once it is ours: a signal handler must never remove a file that
  // someone else had made under that name.
  options.record = &run_signals::unfinishedFile();
  if (const int error = newFile_.create(directory_, name_, options); error != 0) return error;
  // The umask could only take bits away, and fchmod gives them back whole;
  // a file system without such bits keeps what it made, which is never more
  // than the earlier file had.
  if (own != nullptr && ::fchmod(newFile_.fd(), options.mode) == 0) keepAccessList(*own, options.mode);
  return 0;
}

// With an access control list, the group bits of the mode are the list's
// mask, which would open the file to its whole group as plain group bits:
// the list goes over too, and where it cannot be read or set the new file
// keeps only the owner's bits. Read from the very file examined (opened
// without following a link, without reading it).
void TextFile::keepAccessList(const struct stat& earlier, mode_t mode) {
  const int fd = ::openat(directory_, name_.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  struct stat opened {};
  std::string list;
  int error = EBADF;
  if (fd >= 0 && ::fstat(fd, &opened) == 0 && opened.st_dev == earlier.st_dev && opened.st_ino == earlier.st_ino) {
    error = accessListOf(fd, list);
  }
  if (fd >= 0) ::close(fd);
  // None, or a file system that keeps none: the bits are the whole story.
  if (error == ENODATA || error == ENOTSUP || error == EOPNOTSUPP) return;
  if (error == 0 && ::fsetxattr(newFile_.fd(), kAccessList, list.data(), list.size(), 0) == 0) return;
  ::fchmod(newFile_.fd(), mode & 0700);
}

std::optional<FileFailure> TextFile::openInPlace(const struct stat& examined) {
  int fd;
  while ((fd = ::openat(directory_, name_.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)) < 0) {
    const int error = errno;
    if (error == EINTR && !endsTheRun(error)) continue;
    return fail(error);  // a link put there since: ELOOP, "Path/File access error"
  }
  struct stat opened {};
  const bool same = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_dev == examined.st_dev &&
                    opened.st_ino == examined.st_ino;
  if (!same || opened.st_nlink != 1) {
    ::close(fd);
    return fail(same ? EACCES : EISDIR);
  }
  inPlaceFd_ = fd;
  return std::nullopt;
}

std::optional<FileFailure> TextFile::writeLine(std::string_view text) {
  if (!newFile_.isOpen() && inPlaceFd_ < 0) {
    interrupted_ = false;
    return FileFailure::kBadFileNumber;
  }
  buffer_.append(text);
  buffer_.append("\r\n");
  // Written in place, the earlier text stays until the close.
  if (buffer_.size() >= 4096 && inPlaceFd_ < 0) return flush();
  return std::nullopt;
}

FileFailure TextFile::fail(int error) {
  interrupted_ = endsTheRun(error);
  abandon();
  return failureFor(error);
}

std::optional<FileFailure> TextFile::flush() {
  if (inPlaceFd_ < 0) {
    if (const int error = newFile_.writeAll(buffer_); error != 0) return fail(error);
    buffer_.clear();
    return std::nullopt;
  }
  std::string_view rest = buffer_;
  while (!rest.empty()) {
    const ssize_t n = ::write(inPlaceFd_, rest.data(), rest.size());
    if (n < 0) {
      if (errno == EINTR && !endsTheRun(errno)) continue;
      return fail(errno);
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  buffer_.clear();
  return std::nullopt;
}

std::optional<FileFailure> TextFile::close() {
  const bool inPlace = inPlaceFd_ >= 0;
  if (!newFile_.isOpen() && !inPlace) return std::nullopt;
  if (!inPlace) {
    if (auto failure = flush()) return failure;
  }
  // A run that is being ended by a signal puts no new file in place.
  if (pendingTerminationSignal() != 0) return fail(EINTR);
  if (inPlace) {
    while (::ftruncate(inPlaceFd_, 0) != 0) {
      if (errno == EINTR && !endsTheRun(errno)) continue;
      return fail(errno);
    }
    if (auto failure = flush()) return failure;
    // The sync makes a full disk show now, not after the archiver has read
    // a short file.
    while (::fsync(inPlaceFd_) < 0) {
      if (errno == EINVAL || errno == EROFS) break;  // a file system that cannot sync
      if (errno == EINTR && !endsTheRun(errno)) continue;
      return fail(errno);
    }
    const int fd = inPlaceFd_;
    inPlaceFd_ = -1;
    if (::close(fd) < 0 && errno != EINTR) return fail(errno);
    closeDirectory();
    return std::nullopt;
  }
  // And the rename never puts a file in place that a crash could leave
  // empty; the directory is synced after it.
  if (const int error = newFile_.sync(); error != 0) return fail(error);
  if (const int error = newFile_.putInPlace(safe_replace::ReplacementFile::Over::kAnything); error != 0) {
    return fail(error);
  }
  closeDirectory();
  return std::nullopt;
}

void TextFile::abandon() noexcept {
  if (inPlaceFd_ >= 0) ::close(inPlaceFd_);  // the earlier file itself is never removed
  inPlaceFd_ = -1;
  newFile_.abandon();
  closeDirectory();
  buffer_.clear();
}

}  // namespace okq
