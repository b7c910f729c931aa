// Preloaded into the archiver by its tests: a file system that cannot sync.
// fsync and fdatasync of the archiver's new archive (its name holds
// ".PKZIP-unfinished-") answer EINVAL, and the file that PKZIP_FSYNC_MARK
// names is made when one does, so that a test knows it was asked. Every
// other call goes straight through.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "e2e/preload/fd_name.hh"

namespace {

bool isNewArchive(int fd) { return okq::preload::nameHolds(fd, ".PKZIP-unfinished-"); }

int cannotSync() {
  if (const char* mark = std::getenv("PKZIP_FSYNC_MARK")) {
    const int fd = open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) close(fd);
  }
  errno = EINVAL;
  return -1;
}

}  // namespace

extern "C" int fsync(int fd) {
  if (isNewArchive(fd)) return cannotSync();
  using Fsync = int (*)(int);
  return reinterpret_cast<Fsync>(dlsym(RTLD_NEXT, "fsync"))(fd);
}

extern "C" int fdatasync(int fd) {
  if (isNewArchive(fd)) return cannotSync();
  using Fdatasync = int (*)(int);
  return reinterpret_cast<Fdatasync>(dlsym(RTLD_NEXT, "fdatasync"))(fd);
}
