// The record is a plain buffer and an atomic state that a handler reads
// without taking anything; the readers' signals are held back while the two
// change together.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "safe_replace/safe_replace.hh"
#include "safe_replace/safe_replace_posix.hh"

namespace okq::safe_replace {

namespace {

// Counts only names already taken; an interrupted open is retried without using up an attempt.
constexpr int kCreateAttempts = 100;

}  // namespace

// A handler may interrupt the very thread that is changing the state, so an atomic built on a lock
// could deadlock there.
static_assert(std::atomic<int>::is_always_lock_free);

UnfinishedRecord::UnfinishedRecord(std::initializer_list<int> readers) {
  sigemptyset(&readers_);
  for (const int signal : readers) sigaddset(&readers_, signal);
}

// The exchange succeeds only from kUnfinished, so of several callers one at most unlinks. When it
// fails, expected receives the state found: kPlaced gives true, kNone gives false.
bool UnfinishedRecord::removeUnlessPlaced() noexcept {
  int expected = kUnfinished;
  if (state_.compare_exchange_strong(expected, kNone)) unlinkat(directory_, name_, 0);
  return expected == kPlaced;
}

bool ReplacementFile::isOpen() const { return fd_ >= 0; }

// The record may since have been filled for another file, so its directory and name must match too
// before this object changes its state.
bool ReplacementFile::records(const UnfinishedRecord* record) const {
  return record != nullptr && record->state_.load() == UnfinishedRecord::kUnfinished &&
         record->directory_ == directory_ && newName_ == record->name_;
}

bool ReplacementFile::again(int error) const {
  return error == EINTR && (options_.keepWaiting == nullptr || options_.keepWaiting());
}

Error ReplacementFile::writeAll(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t count = ::write(fd_, bytes.data(), bytes.size());
    if (count < 0 && again(errno)) continue;
    if (count < 0) return errno;
    // A write of nothing would otherwise repeat forever.
    if (count == 0) return ENOSPC;
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
  return 0;
}

Error ReplacementFile::close() {
  if (fd_ < 0) return 0;
  const int fd = fd_;
  // Cleared before the close, so that no later call closes a number the system may have reused.
  fd_ = -1;
  // The descriptor is gone whatever close says; EINTR lost nothing written.
  if (::close(fd) != 0 && errno != EINTR) return errno;
  return 0;
}

Error ReplacementFile::makeBeside(const std::string& base, const std::function<int(const char* name)>& openNew) {
  UnfinishedRecord* const record = options_.record;
  for (int attempt = 0; attempt < kCreateAttempts;) {
    const std::string candidate = base + randomPart();
    // Held from before the file exists until the record names it; otherwise a signal handled on
    // this thread in between would leave the file behind.
    const ReadersHeld held(record != nullptr ? &record->readers_ : nullptr);
    const int fd = openNew(candidate.c_str());
    if (fd >= 0) {
      fd_ = fd;
      newName_ = candidate;
      if (record != nullptr) {
        // The mask covers this thread only. With kNone set first, a reader elsewhere that checks
        // the state during the copy finds nothing to remove.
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

Error ReplacementFile::placeWith(const std::function<void()>& lastCheck, const std::function<int()>& rename) {
  if (newName_.empty()) return EBADF;
  // On failure newName_ stays set, so abandonWith can still remove the file.
  if (const Error error = close(); error != 0) return error;
  UnfinishedRecord* const record = options_.record;
  const ReadersHeld held(record != nullptr ? &record->readers_ : nullptr);
  if (lastCheck) lastCheck();
  if (rename() != 0) return errno;
  // Marked before the signals are let in again, so a handler held back during the rename learns
  // that the file is in place.
  if (records(record)) record->state_.store(UnfinishedRecord::kPlaced);
  newName_.clear();
  return 0;
}

void ReplacementFile::abandonWith(const std::function<void()>& remove) noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (newName_.empty()) return;
  UnfinishedRecord* const record = options_.record;
  {
    const ReadersHeld held(record != nullptr ? &record->readers_ : nullptr);
    if (records(record)) record->state_.store(UnfinishedRecord::kNone);
    remove();
  }
  newName_.clear();
}

}  // namespace okq::safe_replace
