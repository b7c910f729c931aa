// The safe replace on Windows: CreateFileW with CREATE_NEW (which opens
// nothing that stands there, a link included), FlushFileBuffers, and one
// MoveFileExW that writes through (replacing, or not), which leaves the old
// file or the new one at the name after a crash. The directory has no sync
// of its own: the write-through move is it. The record is guarded by a lock
// that the console control handler's thread takes, so it never removes a
// file that the move is putting in place.
#include "safe_replace/safe_replace.hh"

#include <algorithm>

namespace okq::safe_replace {
namespace {

constexpr int kCreateAttempts = 100;

class Locked {
 public:
  explicit Locked(SRWLOCK* lock) : lock_(lock) {
    if (lock_ != nullptr) AcquireSRWLockExclusive(lock_);
  }
  ~Locked() {
    if (lock_ != nullptr) ReleaseSRWLockExclusive(lock_);
  }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  SRWLOCK* lock_;
};

}  // namespace

bool UnfinishedRecord::removeLocked() noexcept {
  if (state_ == kPlaced) return true;
  if (state_ == kUnfinished) DeleteFileW(name_.c_str());
  state_ = kNone;
  return false;
}

bool UnfinishedRecord::removeUnlessPlaced() noexcept {
  const Locked held(&lock_);
  return removeLocked();
}

bool UnfinishedRecord::endUnlessPlaced(UINT status) noexcept {
  AcquireSRWLockExclusive(&lock_);
  if (removeLocked()) {
    ReleaseSRWLockExclusive(&lock_);
    return true;
  }
  TerminateProcess(GetCurrentProcess(), status);
  return false;  // not reached
}

ReplacementFile::~ReplacementFile() { abandon(); }

bool ReplacementFile::isOpen() const { return handle_ != INVALID_HANDLE_VALUE; }

Error ReplacementFile::create(const std::wstring& name, const Options& options) {
  abandon();
  options_ = options;
  placed_ = false;
  name_ = name;
  UnfinishedRecord* const record = options.record;
  const std::wstring base = name + std::wstring(options.mark.begin(), options.mark.end());
  DWORD error = ERROR_FILE_EXISTS;
  for (int attempt = 0; attempt < kCreateAttempts && error == ERROR_FILE_EXISTS; ++attempt) {
    const std::string part = randomPart();
    const std::wstring candidate = base + std::wstring(part.begin(), part.end());
    const Locked held(record != nullptr ? &record->lock_ : nullptr);
    handle_ = CreateFileW(candidate.c_str(), GENERIC_WRITE | (options.readable ? GENERIC_READ : 0) | options.extraAccess,
                          options.share, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE) {
      error = GetLastError();
      continue;
    }
    newName_ = candidate;
    if (record != nullptr) {
      record->name_ = candidate;
      record->state_ = UnfinishedRecord::kUnfinished;
    }
    return ERROR_SUCCESS;
  }
  return error;
}

Error ReplacementFile::writeAll(std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    if (!WriteFile(handle_, bytes.data(), static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20)), &written,
                   nullptr)) {
      return GetLastError();
    }
    if (written == 0) return ERROR_DISK_FULL;
    bytes.remove_prefix(written);
  }
  return ERROR_SUCCESS;
}

Error ReplacementFile::sync() { return FlushFileBuffers(handle_) ? ERROR_SUCCESS : GetLastError(); }

Error ReplacementFile::close() {
  if (handle_ == INVALID_HANDLE_VALUE) return ERROR_SUCCESS;
  const bool closed = CloseHandle(handle_) != 0;
  handle_ = INVALID_HANDLE_VALUE;
  return closed ? ERROR_SUCCESS : GetLastError();
}

Error ReplacementFile::putInPlace(Over over, const std::function<void()>& lastCheck) {
  if (newName_.empty()) return ERROR_INVALID_HANDLE;
  if (const Error error = close(); error != ERROR_SUCCESS) return error;
  UnfinishedRecord* const record = options_.record;
  const Locked held(record != nullptr ? &record->lock_ : nullptr);
  if (lastCheck) lastCheck();
  const DWORD flags = MOVEFILE_WRITE_THROUGH | (over == Over::kAnything ? MOVEFILE_REPLACE_EXISTING : 0);
  if (!MoveFileExW(newName_.c_str(), name_.c_str(), flags)) return GetLastError();
  placed_ = true;
  if (record != nullptr && record->state_ == UnfinishedRecord::kUnfinished && record->name_ == newName_) {
    record->state_ = UnfinishedRecord::kPlaced;
  }
  newName_.clear();
  return ERROR_SUCCESS;
}

void ReplacementFile::abandon() noexcept {
  close();
  if (newName_.empty()) return;
  UnfinishedRecord* const record = options_.record;
  const Locked held(record != nullptr ? &record->lock_ : nullptr);
  if (record != nullptr && record->state_ == UnfinishedRecord::kUnfinished && record->name_ == newName_) {
    record->state_ = UnfinishedRecord::kNone;
  }
  DeleteFileW(newName_.c_str());
  newName_.clear();
}

}  // namespace okq::safe_replace
