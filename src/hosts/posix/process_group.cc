// /proc/PID/stat holds "PID (COMMAND) STATE PPID PGRP ...", where COMMAND
// may hold blanks and parentheses: the fields are read after its last ')'.
// /proc/PID/task/TID/children lists each thread's children.
#include "hosts/posix/process_group.hh"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace okq {
namespace {

// A group of more processes than this is not walked further.
constexpr size_t kMostLooked = 1024;

std::string readSmallFile(const std::string& path) {
  std::string text;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[1024];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
    if (text.size() > 64 * 1024) break;
  }
  close(fd);
  return text;
}

struct ProcessState {
  char state = '?';
  pid_t group = -1;
};

ProcessState stateOf(pid_t pid) {
  const std::string stat = readSmallFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  ProcessState state;
  if (close == std::string::npos || close + 2 >= stat.size()) return state;
  const char* at = stat.c_str() + close + 2;
  state.state = *at;
  char* end = nullptr;
  std::strtol(at + 1, &end, 10);  // the parent
  state.group = static_cast<pid_t>(std::strtol(end, &end, 10));
  return state;
}

bool stoppedIn(pid_t pid, pid_t group) {
  const ProcessState state = stateOf(pid);
  return state.state == 'T' && state.group == group;
}

std::vector<pid_t> numbersIn(const std::string& directory) {
  std::vector<pid_t> numbers;
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return numbers;
  while (const dirent* entry = readdir(dir)) {
    char* end = nullptr;
    const long number = std::strtol(entry->d_name, &end, 10);
    if (number > 0 && *end == '\0') numbers.push_back(static_cast<pid_t>(number));
  }
  closedir(dir);
  return numbers;
}

// Appends the children of pid; false where /proc lists none for it.
bool appendChildren(pid_t pid, std::vector<pid_t>& to) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task/";
  bool listed = false;
  for (const pid_t task : numbersIn(tasks)) {
    const std::string children = tasks + std::to_string(task) + "/children";
    if (access(children.c_str(), R_OK) != 0) continue;
    listed = true;
    const std::string text = readSmallFile(children);
    const char* at = text.c_str();
    for (char* end = nullptr;; at = end) {
      const long child = std::strtol(at, &end, 10);
      if (end == at) break;
      to.push_back(static_cast<pid_t>(child));
    }
  }
  return listed;
}

}  // namespace

bool groupHasStoppedProcess(pid_t leader) {
  std::vector<pid_t> looking{leader};
  for (size_t next = 0; next < looking.size() && next < kMostLooked; ++next) {
    const pid_t pid = looking[next];
    if (stoppedIn(pid, leader)) return true;
    if (!appendChildren(pid, looking) && next == 0 && stateOf(pid).state != '?') {
      // No list of children on this kernel: every process is looked at.
      for (const pid_t any : numbersIn("/proc")) {
        if (stoppedIn(any, leader)) return true;
      }
      return false;
    }
  }
  return false;
}

}  // namespace okq
