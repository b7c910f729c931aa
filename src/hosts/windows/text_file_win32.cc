// The new file is created with CREATE_NEW under a name of its own (the
// name, ".okquill-new-" and a random part), so that nothing another user
// left beside the name is opened or written through.
#include "hosts/windows/text_file_win32.hh"

#include <string>

#include "hosts/windows/console_control.hh"
#include "hosts/windows/wide_text_win32.hh"

namespace okq {
namespace {

// Flushed to the file once this much is buffered.
constexpr size_t kBufferBytes = 4096;

}  // namespace

FileFailure TextFile::failureFor(DWORD error) {
  switch (error) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return FileFailure::kDiskFull;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return FileFailure::kAccessDenied;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return FileFailure::kPathNotFound;
    case ERROR_TOO_MANY_OPEN_FILES:
      return FileFailure::kTooManyFiles;
    default:
      return FileFailure::kAccessError;
  }
}

TextFile::~TextFile() { abandon(); }

void TextFile::abandon() noexcept {
  file_.abandon();
  buffer_.clear();
}

FileFailure TextFile::fail(DWORD error) {
  abandon();
  return failureFor(error);
}

std::optional<FileFailure> TextFile::open(const std::string& hostName) {
  if (isOpen()) {
    if (auto failure = close()) return failure;
  }
  const std::wstring target = widen(hostName);
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    return FileFailure::kAccessError;
  }
  // A read-only file is not replaced, as on the PC; it is refused before
  // anything is written, not left to the move at the close, which wine makes
  // over it.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return FileFailure::kAccessDenied;
  }
  safe_replace::ReplacementFile::Options options;
  options.mark = ".okquill-new-";
  // The console control handler removes it when the window closes first.
  options.extraAccess = DELETE;
  options.share = FILE_SHARE_DELETE;
  options.record = &console_control::unfinishedFile();
  if (const DWORD error = file_.create(target, options); error != ERROR_SUCCESS) return failureFor(error);
  buffer_.clear();
  return std::nullopt;
}

std::optional<FileFailure> TextFile::writeLine(std::string_view text) {
  if (!isOpen()) return FileFailure::kBadFileNumber;
  buffer_.append(text);
  buffer_.append("\r\n");
  if (buffer_.size() >= kBufferBytes) return flush();
  return std::nullopt;
}

std::optional<FileFailure> TextFile::flush() {
  if (const DWORD error = file_.writeAll(buffer_); error != ERROR_SUCCESS) return fail(error);
  buffer_.clear();
  return std::nullopt;
}

std::optional<FileFailure> TextFile::close() {
  if (!isOpen()) return std::nullopt;
  if (auto failure = flush()) return failure;
  // A full disk shows now, not after the archiver has read a short file.
  if (const DWORD error = file_.sync(); error != ERROR_SUCCESS) return fail(error);
  if (const DWORD error = file_.putInPlace(safe_replace::ReplacementFile::Over::kAnything); error != ERROR_SUCCESS) {
    return fail(error);
  }
  return std::nullopt;
}

}  // namespace okq
