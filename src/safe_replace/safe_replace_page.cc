// The safe replace in a browser page: the page's file system is the page's
// memory, so there is nothing to sync and no other process to race, and
// no signal handler ever reads the record. The new file is still made
// beside the name and renamed over it only when whole, so that a failure
// leaves the name as it was. Names are whole paths (the directory is
// AT_FDCWD).
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#include "safe_replace/safe_replace.hh"

namespace okq::safe_replace {

UnfinishedRecord::UnfinishedRecord(std::initializer_list<int>) {}

bool UnfinishedRecord::removeUnlessPlaced() noexcept { return state_.load() == kPlaced; }

ReplacementFile::~ReplacementFile() { abandon(); }

Error ReplacementFile::create(int directory, const std::string& name, const Options& options) {
  options_ = options;
  directory_ = directory;
  name_ = name;
  const int access = options.readable ? O_RDWR : O_WRONLY;
  for (;;) {
    newName_ = name + std::string(options.mark) + randomPart();
    fd_ = openat(directory, newName_.c_str(), access | O_CREAT | O_EXCL | O_CLOEXEC, options.mode);
    if (fd_ >= 0) return 0;
    if (errno != EEXIST) {
      const int error = errno;
      newName_.clear();
      return error;
    }
  }
}

bool ReplacementFile::isOpen() const { return fd_ >= 0; }

Error ReplacementFile::writeAll(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t count = ::write(fd_, bytes.data(), bytes.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return count < 0 ? errno : ENOSPC;
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
  return 0;
}

Error ReplacementFile::sync() { return 0; }

Error ReplacementFile::close() {
  if (fd_ < 0) return 0;
  const int result = ::close(fd_);
  fd_ = -1;
  return result == 0 ? 0 : errno;
}

Error ReplacementFile::putInPlace(Over over, const std::function<void()>& lastCheck) {
  if (const Error error = close(); error != 0) return error;
  if (lastCheck) lastCheck();
  if (over == Over::kNothing && faccessat(directory_, name_.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  if (renameat(directory_, newName_.c_str(), directory_, name_.c_str()) != 0) return errno;
  placed_ = true;
  newName_.clear();
  return 0;
}

void ReplacementFile::abandon() noexcept {
  close();
  if (placed_ || newName_.empty()) return;
  unlinkat(directory_, newName_.c_str(), 0);
  newName_.clear();
}

}  // namespace okq::safe_replace
