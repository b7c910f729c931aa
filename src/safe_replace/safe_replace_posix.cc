// The safe replace on Linux: openat with O_EXCL (which never follows a link)
// in the name's directory, so that the rename cannot cross file systems;
// fsync; renameat2 (RENAME_NOREPLACE where nothing may be replaced); fsync of
// the directory. The record is a plain buffer and an atomic state that a
// handler reads without taking anything; the readers' signals are held back
// while the two change together.
#include "safe_replace/safe_replace.hh"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace okq::safe_replace {
namespace {

constexpr int kCreateAttempts = 100;

static_assert(std::atomic<int>::is_always_lock_free);

// The record's readers held back for the lifetime of one of these.
class ReadersHeld {
 public:
  explicit ReadersHeld(const UnfinishedRecord* record, const sigset_t* readers) : active_(record != nullptr) {
    if (active_) pthread_sigmask(SIG_BLOCK, readers, &before_);
  }
  ~ReadersHeld() {
    if (active_) pthread_sigmask(SIG_SETMASK, &before_, nullptr);
  }
  ReadersHeld(const ReadersHeld&) = delete;
  ReadersHeld& operator=(const ReadersHeld&) = delete;

 private:
  bool active_;
  sigset_t before_{};
};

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

UnfinishedRecord::UnfinishedRecord(std::initializer_list<int> readers) {
  sigemptyset(&readers_);
  for (const int signal : readers) sigaddset(&readers_, signal);
}

bool UnfinishedRecord::removeUnlessPlaced() noexcept {
  int expected = kUnfinished;
  if (state_.compare_exchange_strong(expected, kNone)) unlinkat(directory_, name_, 0);
  return expected == kPlaced;
}

ReplacementFile::~ReplacementFile() {
  abandon();
  if (directory_ >= 0) ::close(directory_);
}

bool ReplacementFile::isOpen() const { return fd_ >= 0; }

bool ReplacementFile::records(const UnfinishedRecord* record) const {
  return record != nullptr && record->state_.load() == UnfinishedRecord::kUnfinished &&
         record->directory_ == directory_ && newName_ == record->name_;
}

bool ReplacementFile::again(int error) const {
  return error == EINTR && (options_.keepWaiting == nullptr || options_.keepWaiting());
}

Error ReplacementFile::create(int directory, const std::string& name, const Options& options) {
  abandon();
  options_ = options;
  placed_ = false;
  if (directory_ >= 0) ::close(directory_);
  // Our own descriptor: the record names the file through it for as long as
  // the file may be unfinished, whatever the caller closes meanwhile.
  directory_ = directory == AT_FDCWD ? open(".", O_PATH | O_DIRECTORY | O_CLOEXEC)
                                     : fcntl(directory, F_DUPFD_CLOEXEC, 0);
  if (directory_ < 0) return errno;
  name_ = name;
  const std::string base = name + std::string(options.mark);
  if (name.empty() || base.size() + 6 > NAME_MAX) return ENAMETOOLONG;
  UnfinishedRecord* const record = options.record;
  const int access = options.readable ? O_RDWR : O_WRONLY;
  for (int attempt = 0; attempt < kCreateAttempts;) {
    const std::string candidate = base + randomPart();
    const ReadersHeld held(record, record != nullptr ? &record->readers_ : nullptr);
    const int fd = openat(directory_, candidate.c_str(), access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                          static_cast<mode_t>(options.mode));
    if (fd >= 0) {
      fd_ = fd;
      newName_ = candidate;
      if (record != nullptr) {
        record->state_.store(UnfinishedRecord::kNone);
        record->directory_ = directory_;
        std::memcpy(record->name_, candidate.c_str(), candidate.size() + 1);
        record->state_.store(UnfinishedRecord::kUnfinished);
      }
      return 0;
    }
    const int error = errno;
    if (again(error)) continue;
    // Someone's file, or a link planted there: another name.
    if (error != EEXIST) return error;
    ++attempt;
  }
  return EEXIST;
}

Error ReplacementFile::writeAll(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t count = ::write(fd_, bytes.data(), bytes.size());
    if (count < 0 && again(errno)) continue;
    if (count < 0) return errno;
    if (count == 0) return ENOSPC;
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
  return 0;
}

Error ReplacementFile::sync() {
  while (fsync(fd_) != 0) {
    if (errno == EINVAL || errno == EROFS) return 0;
    if (!again(errno)) return errno;
  }
  return 0;
}

Error ReplacementFile::close() {
  if (fd_ < 0) return 0;
  const int fd = fd_;
  fd_ = -1;
  // The descriptor is gone whatever close says; EINTR lost nothing written.
  if (::close(fd) != 0 && errno != EINTR) return errno;
  return 0;
}

Error ReplacementFile::putInPlace(Over over, const std::function<void()>& lastCheck) {
  if (newName_.empty()) return EBADF;
  if (const Error error = close(); error != 0) return error;
  {
    UnfinishedRecord* const record = options_.record;
    const ReadersHeld held(record, record != nullptr ? &record->readers_ : nullptr);
    if (lastCheck) lastCheck();
    if (renameat2(directory_, newName_.c_str(), directory_, name_.c_str(),
                  over == Over::kNothing ? RENAME_NOREPLACE : 0) != 0) {
      return errno;
    }
    placed_ = true;
    if (records(record)) record->state_.store(UnfinishedRecord::kPlaced);
    newName_.clear();
  }
  // The rename is durable once the directory is.
  syncDirectory(directory_);
  return 0;
}

void ReplacementFile::abandon() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (newName_.empty()) return;
  UnfinishedRecord* const record = options_.record;
  {
    const ReadersHeld held(record, record != nullptr ? &record->readers_ : nullptr);
    if (records(record)) record->state_.store(UnfinishedRecord::kNone);
    unlinkat(directory_, newName_.c_str(), 0);
  }
  newName_.clear();
}

}  // namespace okq::safe_replace
