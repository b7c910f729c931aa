// The one sequential text file of the console: written line by line with
// CR LF and put in place whole when it is closed. The lines go to a new file
// of our own beside the name, which is renamed over the name at the close,
// so that whatever another user left at the name (a link, a FIFO, a device)
// is never opened or written through, and a failure leaves an earlier file
// as it was. Failures come back as the message of the fatal report that fits
// their cause.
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
  // An open file is given up, as by abandon().
  ~TextFile();

  // Each returns the fatal report's message on failure; a failure of
  // writeLine or close has given the new file up already.
  std::optional<std::string> open(const std::string& hostName);
  std::optional<std::string> writeLine(std::string_view text);
  // Writes out what is buffered, syncs it to the disk and renames the new
  // file over the name.
  std::optional<std::string> close();
  // Removes the new file; the name keeps what stood there before.
  void abandon() noexcept;

  bool isOpen() const { return fd_ >= 0; }
  // Whether the last failure came from a signal that ends the run (SIGTERM,
  // SIGHUP, SIGINT: a wait it cut short, or a close while it is pending)
  // rather than from a fault of the file.
  bool interrupted() const { return interrupted_; }

  // The message for an errno value (a Win32 error code on Windows).
  static std::string messageFor(int error);

  // The mark in the name of a new file not yet put in place: a leftover
  // (after SIGKILL) reads FILE_ID.DIZ.okquill-new-XXXXXX.
  static constexpr std::string_view kNewFileMark = ".okquill-new-";

 private:
  std::optional<std::string> flush();
  std::optional<std::string> createBeside();
  std::optional<std::string> fail(int error);

  int fd_ = -1;
  std::string target_;   // the name the file is put at
  std::string newName_;  // the new file's own name while it is open
  std::string buffer_;
  bool interrupted_ = false;
#ifdef _WIN32
  // The wide forms of the two names, for the Win32 calls.
  std::wstring newWide_;
  std::wstring targetWide_;
#endif
};

// Removes the file that is being written, if any, using only unlink: safe in
// a signal handler that ends the process.
void removeUnfinishedTextFile() noexcept;

}  // namespace okq
