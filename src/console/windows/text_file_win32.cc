// The text file on Windows. The lines go to a new file beside the name, made
// for this run alone; closing it forces it to the disk and moves it over the
// name in one step (MoveFileEx, replacing and writing through), so the name
// holds either what it held before or the whole new file. A reparse point at
// the name (a symbolic link or junction) is refused, as a link is on Linux:
// the file is never written through one.
//
// The handle is kept as a C runtime descriptor, so isOpen() means the same
// on both hosts.
#include <io.h>
#include <fcntl.h>
#include <windows.h>

#include <string>

#include "console/text_file.hh"
#include "console/windows/wide_text_win32.hh"

namespace okq {
namespace {

HANDLE handleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

}  // namespace

std::string TextFile::messageFor(int error) {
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

// A file never closed was never finished: the name keeps what it had.
TextFile::~TextFile() { abandon(); }

void TextFile::abandon() noexcept {
  if (fd_ < 0) return;
  _close(fd_);
  fd_ = -1;
  DeleteFileW(newWide_.c_str());
  buffer_.clear();
}

std::optional<std::string> TextFile::open(const std::string& hostName) {
  if (fd_ >= 0) {
    if (auto failure = close()) return failure;
  }
  const std::wstring target = widen(hostName);
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    return std::string("Path/File access error");
  }
  const std::wstring newName = target + L"." + std::to_wstring(GetCurrentProcessId()) + L".new";
  HANDLE file = CreateFileW(newName.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return messageFor(static_cast<int>(GetLastError()));
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(file);
    DeleteFileW(newName.c_str());
    return std::string("Too many files");
  }
  fd_ = fd;
  newWide_ = newName;
  targetWide_ = target;
  buffer_.clear();
  return std::nullopt;
}

std::optional<std::string> TextFile::writeLine(std::string_view text) {
  if (fd_ < 0) return std::string("Bad file number");
  buffer_.append(text);
  buffer_.append("\r\n");
  if (buffer_.size() >= 4096) return flush();
  return std::nullopt;
}

std::optional<std::string> TextFile::flush() {
  size_t done = 0;
  while (done < buffer_.size()) {
    DWORD written = 0;
    const DWORD size = static_cast<DWORD>(buffer_.size() - done);
    if (!WriteFile(handleOf(fd_), buffer_.data() + done, size, &written, nullptr) || written == 0) {
      buffer_.clear();
      return messageFor(static_cast<int>(GetLastError()));
    }
    done += written;
  }
  buffer_.clear();
  return std::nullopt;
}

std::optional<std::string> TextFile::close() {
  if (fd_ < 0) return std::nullopt;
  auto failure = flush();
  // A full disk shows now, not after the archiver has read a short file.
  if (!failure && !FlushFileBuffers(handleOf(fd_))) failure = messageFor(static_cast<int>(GetLastError()));
  _close(fd_);
  fd_ = -1;
  if (!failure && !MoveFileExW(newWide_.c_str(), targetWide_.c_str(),
                               MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    failure = messageFor(static_cast<int>(GetLastError()));
  }
  if (failure) DeleteFileW(newWide_.c_str());
  return failure;
}

}  // namespace okq
