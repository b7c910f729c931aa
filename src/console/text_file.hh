// The one sequential text file of the console: created or emptied, written
// line by line with CR LF, closed. Failures come back as the message of the
// fatal report that fits their cause.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace okq {

class TextFile {
 public:
  TextFile() = default;
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;
  ~TextFile();

  // Each returns the fatal report's message on failure.
  std::optional<std::string> open(const std::string& hostName);
  std::optional<std::string> writeLine(std::string_view text);
  std::optional<std::string> close();

  bool isOpen() const { return fd_ >= 0; }

  // The message for an errno value (a Win32 error code on Windows).
  static std::string messageFor(int error);

 private:
  std::optional<std::string> flush();

  int fd_ = -1;
  std::string buffer_;
#ifdef _WIN32
  // The new file being written, and the name it replaces when closed.
  std::wstring newName_;
  std::wstring targetName_;
#endif
};

}  // namespace okq
