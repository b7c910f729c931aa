// The page's text file: the lines go to a new file beside the name and are
// renamed over it at the close, so that a failure leaves what stood there
// before. Plain C++ on stdio, so that the tests run it natively.
#include "hosts/web/text_file.hh"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

namespace okq {
namespace {

constexpr const char* kNewFileMark = ".okquill-new";

std::string messageFor(int error) {
  switch (error) {
    case ENOSPC:
    case ENOMEM:
      return "Disk full";
    case ENOENT:
    case ENOTDIR:
      return "Path not found";
    default:
      return "Path/File access error";
  }
}

class TextFile final : public OutputFile {
 public:
  ~TextFile() override { abandon(); }

  std::optional<std::string> open(const std::string& hostName) override {
    abandon();
    struct stat standing {};
    if (::lstat(hostName.c_str(), &standing) == 0 && !S_ISREG(standing.st_mode)) {
      return "Path/File access error";
    }
    target_ = hostName;
    newName_ = hostName + kNewFileMark;
    file_ = std::fopen(newName_.c_str(), "wb");
    if (file_ == nullptr) return messageFor(errno);
    return std::nullopt;
  }

  std::optional<std::string> writeLine(std::string_view text) override {
    if (file_ == nullptr) return std::string("Bad file number");
    if (std::fwrite(text.data(), 1, text.size(), file_) != text.size() || std::fputs("\r\n", file_) == EOF) {
      return fail();
    }
    return std::nullopt;
  }

  std::optional<std::string> close() override {
    if (file_ == nullptr) return std::nullopt;
    const bool flushed = std::fflush(file_) == 0;
    const int error = errno;
    std::fclose(file_);
    file_ = nullptr;
    if (!flushed) {
      std::remove(newName_.c_str());
      return messageFor(error);
    }
    // The permission bits a new file gets under the umask, which the page's
    // file system does not apply by itself.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(newName_.c_str(), 0666 & ~mask);
    if (std::rename(newName_.c_str(), target_.c_str()) != 0) return fail();
    return std::nullopt;
  }

  void abandon() noexcept override {
    if (file_ == nullptr) return;
    std::fclose(file_);
    file_ = nullptr;
    std::remove(newName_.c_str());
  }

  bool interrupted() const override { return false; }

 private:
  std::string fail() {
    const int error = errno;
    abandon();
    std::remove(newName_.c_str());
    return messageFor(error);
  }

  std::string target_;
  std::string newName_;
  std::FILE* file_ = nullptr;
};


}  // namespace

std::unique_ptr<OutputFile> newTextFile() { return std::make_unique<TextFile>(); }

}  // namespace okq
