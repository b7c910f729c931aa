// The page's text file: the lines go to a new file beside the name (the
// plain form of the safe replace, safe_replace/), which is put over the name
// at the close, so that a failure leaves what stood there before. Plain C++
// on plain calls, so that the tests run it natively.
#include "hosts/web/text_file.hh"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "safe_replace/safe_replace.hh"

namespace okq {
namespace {

// What a leftover says it is, as on Linux: FILE_ID.DIZ.okquill-new-XXXXXX.
constexpr std::string_view kNewFileMark = ".okquill-new-";

// What the page's file system reports: its files are in the page's memory,
// which is its disk, and it has a limit of open descriptors of its own.
FileFailure failureFor(int error) {
  switch (error) {
    case ENOSPC:
    case ENOMEM:
      return FileFailure::kDiskFull;
    case EACCES:
    case EPERM:
      return FileFailure::kAccessDenied;
    case ENOENT:
    case ENOTDIR:
      return FileFailure::kPathNotFound;
    case EMFILE:
      return FileFailure::kTooManyFiles;
    default:
      return FileFailure::kAccessError;
  }
}

// The permission bits a new file gets under the umask, which the page's file
// system does not apply by itself.
unsigned newFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

class TextFile final : public OutputFile {
 public:
  std::optional<FileFailure> open(const std::string& hostName) override {
    abandon();
    // Only a regular file of the name is replaced.
    struct stat standing {};
    if (::lstat(hostName.c_str(), &standing) == 0 && !S_ISREG(standing.st_mode)) return FileFailure::kAccessError;
    safe_replace::ReplacementFile::Options options;
    options.mark = kNewFileMark;
    options.mode = newFileMode();
    if (const int error = file_.create(AT_FDCWD, hostName, options); error != 0) return failureFor(error);
    return std::nullopt;
  }

  std::optional<FileFailure> writeLine(std::string_view text) override {
    if (!file_.isOpen()) return FileFailure::kBadFileNumber;
    if (const int error = file_.writeAll(std::string(text) + "\r\n"); error != 0) return fail(error);
    return std::nullopt;
  }

  std::optional<FileFailure> close() override {
    if (!file_.isOpen()) return std::nullopt;
    if (const int error = file_.sync(); error != 0) return fail(error);
    if (const int error = file_.putInPlace(safe_replace::ReplacementFile::Over::kAnything); error != 0) {
      return fail(error);
    }
    return std::nullopt;
  }

  // The new file goes; the name keeps what stood there.
  void abandon() noexcept override { file_.abandon(); }

  // No signal reaches the page.
  bool interrupted() const override { return false; }

 private:
  FileFailure fail(int error) {
    abandon();
    return failureFor(error);
  }

  safe_replace::ReplacementFile file_;
};

}  // namespace

std::unique_ptr<OutputFile> newTextFile() { return std::make_unique<TextFile>(); }

}  // namespace okq
