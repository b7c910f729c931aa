// Two runs in one directory share the one FILE_ID.DIZ: the hold is an
// exclusive flock on the directory itself (the archiver locks its archive,
// never a directory). Any process that may read the directory can take a
// lock on it as well; a run that finds it taken waits, saying so, and may be
// ended meanwhile. The descriptor is close-on-exec, so the archiver never
// keeps it after the run is gone.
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

HoldResult PosixFiles::tryHoldCurrentDirectory() {
  // A directory the user may search but not read cannot be opened to lock:
  // the run goes on as it would without the lock.
  const int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return {};
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error == EINTR && pendingTerminationSignal() == 0) continue;
    ::close(fd);
    if (error == EWOULDBLOCK) return HoldResult::heldElsewhere();
    // Some network file systems have no locks: go on without.
    if (error == ENOLCK || error == EOPNOTSUPP) return {};
    return {nullptr, TextFile::failureFor(error), error == EINTR};
  }
  // The only descriptor of the open directory: closing it lets go of the lock.
  return {std::make_unique<DirectoryHold>([fd] { ::close(fd); }), std::nullopt, false};
}

}  // namespace okq
