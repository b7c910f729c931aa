// The one sequential text file of the console: written line by line with
// CR LF and put in place whole when it is closed. The lines go to a new file
// of our own beside the name (the safe replace, safe_replace/), with the
// permission bits and access list of an earlier file of the user's own,
// which is synced and renamed over the name
// at the close, its directory synced after, so that whatever another user
// left at the name (a link, a FIFO, a device) is never opened or written
// through, and a failure leaves an earlier file as it was. Where the directory refuses a
// new file but the earlier file may be written, that file is written in
// place instead, at the close: the one case with no atomic replace. Failures
// come back as the kind that fits their cause.
#pragma once

#include <sys/stat.h>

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

  // Each returns the kind of its failure; a failure of writeLine or close
  // has given the new file up already.
  std::optional<FileFailure> open(const std::string& hostName) override;
  std::optional<FileFailure> writeLine(std::string_view text) override;
  // Writes out what is buffered, syncs it to the disk and renames the new
  // file over the name.
  std::optional<FileFailure> close() override;
  // Removes the new file; the name keeps what stood there before.
  void abandon() noexcept override;

  // Whether the last failure came from a signal that ends the run (SIGTERM,
  // SIGHUP, SIGINT: a wait it cut short, or a close while it is pending)
  // rather than from a fault of the file.
  bool interrupted() const override { return interrupted_; }

  // The kind of failure an errno value is.
  static FileFailure failureFor(int error);

  // The mark in the name of a new file not yet put in place: a leftover
  // (after SIGKILL) reads FILE_ID.DIZ.okquill-new-XXXXXX.
  static constexpr std::string_view kNewFileMark = ".okquill-new-";

 private:
  std::optional<FileFailure> flush();
  // 0, or the errno value of the failure.
  int createBeside(const struct stat* earlier);
  void keepAccessList(const struct stat& earlier, mode_t mode);
  std::optional<FileFailure> openInPlace(const struct stat& examined);
  FileFailure fail(int error);
  void closeDirectory();

  safe_replace::ReplacementFile newFile_;
  int directory_ = -1;  // the name's directory, held while the file is open
  std::string name_;    // the name in it
  int inPlaceFd_ = -1;  // the earlier file itself, written in place
  std::string buffer_;
  bool interrupted_ = false;
};

}  // namespace okq
