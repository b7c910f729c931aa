// The console's text file on Windows: written with CR LF line ends to a new
// file beside the name (the safe replace, safe_replace/), made for this run
// alone; closing it forces it to the disk and moves it over the name in one
// step (MoveFileEx, replacing and writing through), so the name holds either
// what it held before or the whole new file. A reparse point at the name (a symbolic link or junction)
// is refused, as a link is on Linux: the file is never written through one.
// A read-only file at the name is refused too, before anything is written.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "console/host_files.hh"
#include "safe_replace/safe_replace.hh"

namespace okq {

class TextFile : public OutputFile {
 public:
  TextFile() = default;
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;
  // An open file is given up, as by abandon().
  ~TextFile() override;

  std::optional<FileFailure> open(const std::string& hostName) override;
  std::optional<FileFailure> writeLine(std::string_view text) override;
  std::optional<FileFailure> close() override;
  void abandon() noexcept override;
  // No signal cuts a write short on Windows: every failure is the file's.
  bool interrupted() const override { return false; }

  bool isOpen() const { return file_.isOpen(); }

  // The kind of failure a Win32 error code is.
  static FileFailure failureFor(DWORD error);

 private:
  std::optional<FileFailure> flush();
  FileFailure fail(DWORD error);

  safe_replace::ReplacementFile file_;
  std::string buffer_;
};

}  // namespace okq
