// Running a child program: posix_spawn reports an exec failure to the parent,
// so a shell that cannot start is told apart from one that ran and failed.
#include "hosts/posix/child_process.hh"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

extern char** environ;

namespace okq {
namespace {

// Without a pidfd the end of the child is looked for this often.
constexpr int kReapPollMillis = 20;

int openPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    startError_ = errno;
    return;
  }

  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&files, pipeFds[1], STDERR_FILENO);

  // The child starts with every signal at its default action and none held:
  // what the program ignores (SIGPIPE, and SIGINT or SIGQUIT where the
  // parent started it ignoring them) is not the child's to inherit, and the
  // terminal's stops stop a child that asks on the terminal (it is then
  // given it) instead of failing its read.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigfillset(&defaults);
  sigdelset(&defaults, SIGKILL);
  sigdelset(&defaults, SIGSTOP);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  sigset_t noMask;
  sigemptyset(&noMask);
  posix_spawnattr_setsigmask(&attr, &noMask);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

  pid_t pid = 0;
  const int error = posix_spawnp(&pid, args[0], &files, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&files);
  close(pipeFds[1]);
  if (error != 0) {
    close(pipeFds[0]);
    startError_ = error;
    return;
  }
  pid_ = pid;
  stderrFd_ = pipeFds[0];
  fcntl(stderrFd_, F_SETFL, fcntl(stderrFd_, F_GETFL) | O_NONBLOCK);
  exitFd_ = openPidFd(pid);
}

ChildProcess::~ChildProcess() {
  if (started() && !ended_) {
    signalGroup(SIGKILL);
    while (waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
    }
  }
  if (stderrFd_ >= 0) close(stderrFd_);
  if (exitFd_ >= 0) close(exitFd_);
}

void ChildProcess::readStderr(std::string& copied) {
  if (stderrFd_ < 0) return;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(stderrFd_, buffer, sizeof buffer);
    if (n > 0) {
      tail_.push(std::string_view(buffer, static_cast<size_t>(n)));
      copied.append(buffer, static_cast<size_t>(n));
      // Bounded: a child that writes without pause is copied on in pieces.
      if (copied.size() >= 64 * 1024) return;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      if (n == 0) {  // every writer has closed it
        close(stderrFd_);
        stderrFd_ = -1;
      }
      return;
    }
  }
}

void ChildProcess::reapIfEnded() {
  if (ended_) return;
  int status = 0;
  const pid_t got = waitpid(pid_, &status, WNOHANG);
  if (got == pid_) {
    ended_ = true;
    status_ = status;
  } else if (got < 0 && errno == ECHILD) {
    ended_ = true;  // reaped by someone else: nothing more can be known
  }
}

void ChildProcess::waitStep(int extraFd, int timeoutMillis, std::string& copied) {
  if (!started()) return;
  if (ended_) {
    // Only what is left of its group is waited for: nothing will say when it goes.
    pollfd fd{extraFd, POLLIN, 0};
    const int timeout = timeoutMillis < 0 ? kReapPollMillis : std::min(timeoutMillis, kReapPollMillis);
    poll(&fd, extraFd >= 0 ? 1 : 0, timeout);
    readStderr(copied);
    return;
  }
  pollfd fds[3];
  nfds_t count = 0;
  if (stderrFd_ >= 0) fds[count++] = {stderrFd_, POLLIN, 0};
  if (exitFd_ >= 0) fds[count++] = {exitFd_, POLLIN, 0};
  if (extraFd >= 0) fds[count++] = {extraFd, POLLIN, 0};
  int timeout = timeoutMillis;
  if (exitFd_ < 0) timeout = timeout < 0 ? kReapPollMillis : std::min(timeout, kReapPollMillis);
  poll(fds, count, timeout);  // an interrupting signal is looked at by the caller
  readStderr(copied);
  reapIfEnded();
  // What it wrote just before the end is still in the pipe; a descendant
  // that keeps the pipe open is not waited for.
  if (ended_) readStderr(copied);
}

// The group's id stays taken while any member lives, so it names no one
// else even after the child itself has been reaped.
void ChildProcess::signalGroup(int signal) {
  if (started() && !groupGone()) kill(-pid_, signal);
}

bool ChildProcess::groupGone() const {
  if (!started()) return true;
  return kill(-pid_, 0) != 0 && errno == ESRCH;
}

ChildResult ChildProcess::result() const {
  ChildResult result;
  if (!started()) {
    result.outcome = (startError_ == ENOMEM || startError_ == EAGAIN) ? ChildResult::Outcome::NoMemory
                                                                      : ChildResult::Outcome::CannotStart;
    result.status = startError_;
    return result;
  }
  if (WIFSIGNALED(status_)) {
    result.outcome = ChildResult::Outcome::Signalled;
    result.status = WTERMSIG(status_);
  } else {
    result.status = WEXITSTATUS(status_);
  }
  result.stderrTail = tail_.lines();
  return result;
}

}  // namespace okq
