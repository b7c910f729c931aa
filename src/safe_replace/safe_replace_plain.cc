// The safe replace on a plain file system, one in memory say (a browser's):
// plain calls on paths, no descriptor of the directory, nothing to sync (no
// disk to reach), and rename() to put the file in place. `directory` must
// be AT_FDCWD; the name may be a path. Where nothing may be replaced, what
// stands at the name is looked at first: such a file system has no other
// process to put something there meanwhile.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "safe_replace/safe_replace.hh"

namespace okq::safe_replace {

ReplacementFile::~ReplacementFile() { abandon(); }

Error ReplacementFile::create(int directory, const std::string& name, const Options& options) {
  abandon();
  options_ = options;
  placed_ = false;
  if (directory != AT_FDCWD) return EINVAL;
  directory_ = AT_FDCWD;
  name_ = name;
  const std::string base = name + std::string(options.mark);
  if (name.empty() || base.size() + 6 >= PATH_MAX) return ENAMETOOLONG;
  const int access = options.readable ? O_RDWR : O_WRONLY;
  return makeBeside(base, [&](const char* candidate) {
    return open(candidate, access | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(options.mode));
  });
}

Error ReplacementFile::sync() { return 0; }

Error ReplacementFile::putInPlace(Over over, const std::function<void()>& lastCheck) {
  return placeWith(lastCheck, [&] {
    struct stat standing {};
    if (over == Over::kNothing && lstat(name_.c_str(), &standing) == 0) {
      errno = EEXIST;
      return -1;
    }
    return rename(newName_.c_str(), name_.c_str());
  });
}

void ReplacementFile::abandon() noexcept {
  abandonWith([this] { unlink(newName_.c_str()); });
}

}  // namespace okq::safe_replace
