/*
 * Runs the test binary as a child process and follows it through waitpid. startPaused yields the
 * pid, stoppedAtPoint waits for a stop, and statusOf, called last, blocks until the child ends and
 * reaps it.
 */
#include "pkzip/paused_run.hh"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace okq::pkzip::testkit {

pid_t startPaused(const fs::path& dir, const std::string& point, const std::vector<std::string>& args,
                  const fs::path& errorOutput, int output) {
  std::vector<std::string> argv{PKZIP_PAUSED_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> pointers;
  for (std::string& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    const int null = open("/dev/null", O_WRONLY);
    // Opened after chdir, so a relative path lands in the child's directory.
    const int err = errorOutput.empty() ? null : open(errorOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    dup2(output >= 0 ? output : null, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    if (point.empty()) {
      unsetenv("PKZIP_PAUSE_AT");
    } else {
      setenv("PKZIP_PAUSE_AT", point.c_str(), 1);
    }
    execv(pointers[0], pointers.data());
    _exit(127);
  }
  return pid;
}

bool stoppedAtPoint(pid_t pid) {
  int status = 0;
  // A child found ended here is already reaped, so a later statusOf gives -1.
  return waitpid(pid, &status, WUNTRACED) == pid && WIFSTOPPED(status);
}

int statusOf(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  // Death by SIGKILL, signal 9, gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace okq::pkzip::testkit
