// Running a child program: posix_spawn reports an exec failure to the parent,
// so a shell that cannot start is told apart from one that ran and failed.
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>

#include "console/device.hh"

extern char** environ;

namespace okq {

ChildResult spawnAndWait(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  // Unlike system(), SIGINT keeps its handler while the child runs: an
  // interrupt (Ctrl+C in the child's terminal modes, or kill -INT) ends the
  // child and then the run. SIGQUIT is the child's business only. The child
  // gets the default dispositions back.
  struct sigaction ignore {}, oldQuit {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGQUIT, &ignore, &oldQuit);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGQUIT);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  sigset_t noMask;
  sigemptyset(&noMask);
  posix_spawnattr_setsigmask(&attr, &noMask);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  pid_t pid = 0;
  const int error = posix_spawnp(&pid, args[0], nullptr, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);

  ChildResult result;
  if (error != 0) {
    result.outcome = (error == ENOMEM || error == EAGAIN) ? ChildResult::Outcome::NoMemory
                                                          : ChildResult::Outcome::CannotStart;
    result.status = error;
  } else {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status)) {
      result.outcome = ChildResult::Outcome::Signalled;
      result.status = WTERMSIG(status);
    } else {
      result.status = WEXITSTATUS(status);
    }
  }
  sigaction(SIGQUIT, &oldQuit, nullptr);
  return result;
}

}  // namespace okq
