// The new file is created with CREATE_NEW under a name of its own, so that
// nothing another user left beside the name is opened or written through.
#include "console/windows/text_file_win32.hh"

#include <string>

#include "console/windows/wide_text_win32.hh"

namespace okq {
namespace {

// Flushed to the file once this much is buffered.
constexpr size_t kBufferBytes = 4096;

}  // namespace

std::string WindowsTextFile::messageFor(DWORD error) {
  switch (error) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return "Disk full";
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return "Permission denied";
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return "Path not found";
    case ERROR_TOO_MANY_OPEN_FILES:
      return "Too many files";
    default:
      return "Path/File access error";
  }
}

WindowsTextFile::~WindowsTextFile() { abandon(); }

void WindowsTextFile::abandon() noexcept {
  if (file_ == INVALID_HANDLE_VALUE) return;
  CloseHandle(file_);
  file_ = INVALID_HANDLE_VALUE;
  DeleteFileW(newName_.c_str());
  buffer_.clear();
}

std::optional<std::string> WindowsTextFile::fail(DWORD error) {
  abandon();
  return messageFor(error);
}

std::optional<std::string> WindowsTextFile::open(const std::string& hostName) {
  if (isOpen()) {
    if (auto failure = close()) return failure;
  }
  const std::wstring target = widen(hostName);
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    return std::string("Path/File access error");
  }
  const std::wstring stem = target + L".okquill-new-" + std::to_wstring(GetCurrentProcessId()) + L"-";
  for (unsigned attempt = 0;; ++attempt) {
    const std::wstring name = stem + std::to_wstring(attempt);
    file_ = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file_ != INVALID_HANDLE_VALUE) {
      newName_ = name;
      break;
    }
    // A leftover of an earlier run under the same process id: the next name.
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS || attempt == 99) return messageFor(error);
  }
  targetName_ = target;
  buffer_.clear();
  return std::nullopt;
}

std::optional<std::string> WindowsTextFile::writeLine(std::string_view text) {
  if (!isOpen()) return std::string("Bad file number");
  buffer_.append(text);
  buffer_.append("\r\n");
  if (buffer_.size() >= kBufferBytes) return flush();
  return std::nullopt;
}

std::optional<std::string> WindowsTextFile::flush() {
  size_t done = 0;
  while (done < buffer_.size()) {
    DWORD written = 0;
    const DWORD size = static_cast<DWORD>(buffer_.size() - done);
    if (!WriteFile(file_, buffer_.data() + done, size, &written, nullptr)) return fail(GetLastError());
    if (written == 0) return fail(ERROR_DISK_FULL);
    done += written;
  }
  buffer_.clear();
  return std::nullopt;
}

std::optional<std::string> WindowsTextFile::close() {
  if (!isOpen()) return std::nullopt;
  if (auto failure = flush()) return failure;
  // A full disk shows now, not after the archiver has read a short file.
  if (!FlushFileBuffers(file_)) return fail(GetLastError());
  CloseHandle(file_);
  file_ = INVALID_HANDLE_VALUE;
  if (!MoveFileExW(newName_.c_str(), targetName_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = GetLastError();
    DeleteFileW(newName_.c_str());
    return messageFor(error);
  }
  return std::nullopt;
}

}  // namespace okq
