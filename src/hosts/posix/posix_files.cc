// Two runs in one directory share the one FILE_ID.DIZ: the hold is an
// exclusive flock on the directory itself, which only runs of this program
// take (the archiver locks its archive, never a directory), so nothing else
// can wait on it. The descriptor is close-on-exec, so the archiver never keeps
// it after the run is gone.
#include "hosts/posix/posix_host.hh"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "hosts/posix/run_signals.hh"
#include "hosts/posix/text_file.hh"

namespace okq {

std::unique_ptr<OutputFile> PosixFiles::newOutputFile() { return std::make_unique<TextFile>(); }

bool PosixFiles::exists(const std::string& hostName) const {
  struct stat info {};
  return lstat(hostName.c_str(), &info) == 0;
}

HoldResult PosixFiles::holdCurrentDirectory() {
  // A directory the user may search but not read cannot be opened to lock:
  // the run goes on as it would without the lock.
  const int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return {};
  while (::flock(fd, LOCK_EX) != 0) {
    const int error = errno;
    // A resize is restarted by the kernel; EINTR is a signal's handler, and
    // only one that ends the run stops the wait.
    if (error == EINTR && pendingTerminationSignal() == 0) continue;
    ::close(fd);
    // Some network file systems have no locks: go on without.
    if (error == ENOLCK || error == EOPNOTSUPP) return {};
    return {nullptr, TextFile::failureFor(error), error == EINTR};
  }
  // The only descriptor of the open directory: closing it lets go of the lock.
  return {std::make_unique<DirectoryHold>([fd] { ::close(fd); }), std::nullopt, false};
}

}  // namespace okq
