// The safe replace on Linux: openat with O_EXCL (which never follows a link)
// in the name's directory, so that the rename cannot cross file systems;
// fsync; renameat2 (RENAME_NOREPLACE where nothing may be replaced); fsync of
// the directory.
#include "safe_replace/safe_replace.hh"
#include "safe_replace/safe_replace_posix.hh"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

namespace okq::safe_replace {
namespace {

// A directory the user may search but not read (mode 333, say) cannot be
// opened to sync; the rename is then as durable as the system makes it.
void syncDirectory(int directory) {
  const int fd = openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  while (fsync(fd) != 0 && errno == EINTR) {
  }
  ::close(fd);
}

}  // namespace

ReplacementFile::~ReplacementFile() {
  abandon();
  if (directory_ >= 0) ::close(directory_);
}

Error ReplacementFile::create(int directory, const std::string& name, const Options& options) {
  abandon();
  options_ = options;
  if (directory_ >= 0) ::close(directory_);
  // Our own descriptor: the record names the file through it for as long as
  // the file may be unfinished, whatever the caller closes meanwhile.
  directory_ = directory == AT_FDCWD ? open(".", O_PATH | O_DIRECTORY | O_CLOEXEC)
                                     : fcntl(directory, F_DUPFD_CLOEXEC, 0);
  if (directory_ < 0) return errno;
  name_ = name;
  const std::string base = name + std::string(options.mark);
  if (name.empty() || base.size() + 6 > NAME_MAX) return ENAMETOOLONG;
  const int access = options.readable ? O_RDWR : O_WRONLY;
  return makeBeside(base, [&](const char* candidate) {
    return openat(directory_, candidate, access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                  static_cast<mode_t>(options.mode));
  });
}

Error ReplacementFile::sync() {
  while (fsync(fd_) != 0) {
    if (errno == EINVAL || errno == EROFS) return 0;
    if (!again(errno)) return errno;
  }
  return 0;
}

Error ReplacementFile::putInPlace(Over over, const std::function<void()>& lastCheck) {
  const Error error = placeWith(lastCheck, [&] {
    return renameat2(directory_, newName_.c_str(), directory_, name_.c_str(),
                     over == Over::kNothing ? RENAME_NOREPLACE : 0);
  });
  // The rename is durable once the directory is.
  if (error == 0) syncDirectory(directory_);
  return error;
}

void ReplacementFile::abandon() noexcept {
  abandonWith([this] { unlinkat(directory_, newName_.c_str(), 0); });
}

}  // namespace okq::safe_replace
