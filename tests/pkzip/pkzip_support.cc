/*
 * Runs programs as child processes and reads, writes and compares the files they work on. runPkzip
 * chooses which copy of the archiver to start and hands it to runProgram, which forks, sets up the
 * child and collects its status and output. Output goes through files in a temporary directory, so
 * a child that prints a lot never blocks on a full pipe.
 */
#include "pkzip/pkzip_support.hh"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace okq::pkzip::testkit {

namespace {

constexpr uid_t kNobody = 65534;

std::string readAndRemove(const fs::path& path) {
  std::string bytes = readBytes(path).value_or("");
  fs::remove(path);
  return bytes;
}

// Opened by the parent, so a child that gives up its privileges can still write. The descriptors
// close on exec, while their dup2 copies as 1 and 2 stay open.
int openCapture(const fs::path& path) {
  return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

}  // namespace

std::optional<std::string> readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void writeBytes(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Flushed before the check, because a full disk may show only when the buffer is written out.
  if (!out.flush()) throw std::runtime_error("cannot write " + path.native());
}

void setMtime(const fs::path& path, std::time_t mtime) {
  const timespec times[2] = {{mtime, 0}, {mtime, 0}};
  if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
    throw std::runtime_error("cannot set the time of " + path.native());
  }
}

std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> entries;
  for (const auto& entry :
       fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied)) {
    const std::string name = fs::relative(entry.path(), root).native();
    if (entry.is_directory()) {
      entries[name] = "<dir>";
    } else if (!entry.is_regular_file()) {
      entries[name] = "<special>";  // reading a named pipe would wait for a writer
    } else {
      entries[name] = readBytes(entry.path()).value_or("<unreadable>");
    }
  }
  return entries;
}

void giveToUnprivileged(const fs::path& path) {
  if (geteuid() == 0 && chown(path.c_str(), kNobody, kNobody) != 0) {
    throw std::runtime_error("cannot give " + path.native() + " away");
  }
}

// A status of -1 means that no child ran or could be waited for, 126 that its set-up failed, 127
// that the program could not be started.
ProcessResult runProgram(const std::vector<std::string>& argv, const RunOptions& options) {
  TempDir capture;
  const fs::path outPath = capture / "out";
  const fs::path errPath = capture / "err";
  const int out = openCapture(outPath);
  const int err = openCapture(errPath);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  const pid_t child = fork();
  if (child == 0) {
    if (dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
    if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0)
      _exit(126);
    // putenv keeps the pointer it is given; the strings live until exec, and the parent's
    // environment is untouched.
    for (const std::string& setting : options.environment) putenv(const_cast<char*>(setting.c_str()));
    if (options.unprivileged && geteuid() == 0) {
      // The user goes last: once it is changed, the process may no longer change its groups.
      if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(126);
    }
    execvp(args[0], args.data());
    _exit(127);
  }
  close(out);
  close(err);
  ProcessResult result;
  int status = 0;
  if (child > 0 && waitpid(child, &status, 0) == child) {
    // A child killed by SIGKILL, signal 9, gives 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  result.out = readAndRemove(outPath);
  result.err = readAndRemove(errPath);
  return result;
}

std::string unprivilegedPkzip() { return geteuid() == 0 ? ::okq::testkit::reachableCopy(PKZIP_BINARY).string() : PKZIP_BINARY; }

ProcessResult runPkzip(const std::vector<std::string>& args, const RunOptions& options) {
  std::vector<std::string> argv{options.unprivileged ? unprivilegedPkzip() : std::string(PKZIP_BINARY)};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProgram(argv, options);
}

bool onPath(const std::string& program) {
  // The name is passed as $0, so the shell does not interpret it as script.
  return runProgram({"sh", "-c", "command -v \"$0\" >/dev/null", program}).status == 0;
}

std::string descriptionBytes() {
  return std::string(
      "\xDA\xC4\xC4 TOOLS 1.0 \xC4\xC4\xBF\r\n"
      "\xB3 Ring: \x07 Tab:\t \xB3   \r\n"
      "\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xD9\r\n"
      "\x1A");
}

}  // namespace okq::pkzip::testkit
