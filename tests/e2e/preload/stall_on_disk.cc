// Preloaded into the program by the signal tests: a disk that does not
// answer. The one call named by OKQ_STALL (open, openat, write or fsync) on the
// program's new description file (its name holds ".okquill-new-") waits on a
// pipe that never gets data, and a signal ends the wait only when its handler
// does not ask for calls to be restarted, as with an interruptible wait of
// the disk. OKQ_STALL_MARK names a file made when the wait begins. And a file
// system without locks: with OKQ_NO_LOCKS set to an errno value, every flock
// fails with it. Every other call goes straight through.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "e2e/preload/fd_name.hh"

namespace {

template <typename Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

using OpenFunction = int (*)(const char*, int, ...);
using OpenAtFunction = int (*)(int, const char*, int, ...);

bool stallsIn(const char* call) {
  const char* which = std::getenv("OKQ_STALL");
  return which != nullptr && std::strcmp(which, call) == 0;
}

bool isNewFile(const char* path) { return path != nullptr && std::strstr(path, ".okquill-new-") != nullptr; }

bool isNewFile(int fd) { return okq::preload::nameHolds(fd, ".okquill-new-"); }

// Whether the program asks for calls to be restarted after the signals that
// end it, as SA_RESTART does for a wait in the kernel.
bool restartedAfterEndingSignals() {
  for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
    struct sigaction action {};
    if (sigaction(signal, nullptr, &action) == 0 && (action.sa_flags & SA_RESTART) != 0) return true;
  }
  return false;
}

int stall() {
  // The signals are let in only inside the wait (ppoll), so one sent as soon
  // as the mark appears is never taken before the wait begins.
  sigset_t ending, previous;
  sigemptyset(&ending);
  for (int signal : {SIGTERM, SIGHUP, SIGINT}) sigaddset(&ending, signal);
  sigprocmask(SIG_BLOCK, &ending, &previous);
  if (const char* mark = std::getenv("OKQ_STALL_MARK")) {
    const int fd = next<OpenFunction>("open")(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) close(fd);
  }
  int pipeFds[2];
  if (pipe(pipeFds) == 0) {
    pollfd never{pipeFds[0], POLLIN, 0};
    while (!(ppoll(&never, 1, nullptr, &previous) < 0 && errno == EINTR && !restartedAfterEndingSignals())) {
    }
    close(pipeFds[0]);
    close(pipeFds[1]);
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  errno = EINTR;
  return -1;
}

int openOrStall(const char* path, int flags, va_list args) {
  const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(args, int)) : 0;
  if (stallsIn("open") && isNewFile(path)) return stall();
  return next<OpenFunction>("open")(path, flags, mode);
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int fd = openOrStall(path, flags, args);
  va_end(args);
  return fd;
}

// The same call under its large-file name.
int open64(const char* path, int flags, ...) __attribute__((alias("open")));

// The program makes its new file relative to its directory's descriptor.
int openat(int directory, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(args, int)) : 0;
  va_end(args);
  if (stallsIn("open") && isNewFile(path)) return stall();
  return next<OpenAtFunction>("openat")(directory, path, flags, mode);
}

int openat64(int directory, const char* path, int flags, ...) __attribute__((alias("openat")));

ssize_t write(int fd, const void* bytes, size_t count) {
  if (stallsIn("write") && isNewFile(fd)) return stall();
  return next<ssize_t (*)(int, const void*, size_t)>("write")(fd, bytes, count);
}

int fsync(int fd) {
  if (stallsIn("fsync") && isNewFile(fd)) return stall();
  return next<int (*)(int)>("fsync")(fd);
}

// fcntl.h's struct flock shares the name.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
int flock(int fd, int operation) {
  if (const char* error = std::getenv("OKQ_NO_LOCKS")) {
    errno = std::atoi(error);
    return -1;
  }
  return next<int (*)(int, int)>("flock")(fd, operation);
}
#pragma GCC diagnostic pop

}  // extern "C"
