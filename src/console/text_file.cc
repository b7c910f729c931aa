/*
 * Collects lines in memory and writes them to one open file at a time, reporting each failure as
 * message text and success as nullopt. Because lines wait in buffer_ until flush(), a write error
 * can surface at a later writeLine() or only at close().
 */
#include "console/text_file.hh"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace okq {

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

TextFile::~TextFile() {
  // Lines still in buffer_ are dropped here; only close() writes them and reports failure.
  if (fd_ >= 0) ::close(fd_);
}

std::optional<std::string> TextFile::open(const std::string& hostName) {
  if (fd_ >= 0) {
    // The old descriptor is gone even when this fails, so a second open() goes ahead.
    if (auto failure = close()) return failure;
  }
  const int fd = ::open(hostName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return messageFor(errno);
  fd_ = fd;
  buffer_.clear();
  return std::nullopt;
}

std::optional<std::string> TextFile::writeLine(std::string_view text) {
  if (fd_ < 0) return std::string("Bad file number");
  buffer_.append(text);
  buffer_.append("\r\n");
  // With 4090 bytes waiting, an 8-character line makes 4100 and everything goes out, never a split
  // line left behind.
  if (buffer_.size() >= 4096) return flush();
  return std::nullopt;
}

std::optional<std::string> TextFile::flush() {
  size_t done = 0;
  while (done < buffer_.size()) {
    const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      buffer_.clear();
      return messageFor(errno);
    }
    // A short write is no error: the loop carries on from the first unsent byte.
    done += static_cast<size_t>(n);
  }
  buffer_.clear();
  return std::nullopt;
}

std::optional<std::string> TextFile::close() {
  if (fd_ < 0) return std::nullopt;
  auto failure = flush();
  // fsync makes a full disk show now, not after the archiver has read a short file.
  if (!failure && ::fsync(fd_) < 0 && errno != EINVAL && errno != EROFS) failure = messageFor(errno);
  // Not retried on EINTR, since Linux has already released the descriptor number.
  if (::close(fd_) < 0 && !failure && errno != EINTR) failure = messageFor(errno);
  fd_ = -1;
  return failure;
}

}  // namespace okq
