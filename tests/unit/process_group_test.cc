// Whether a process of a child's group is stopped, as /proc tells it: for a
// grandchild under a shell, which waitpid does not report on.
#include "hosts/posix/process_group.hh"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>

#include "temp_dir.hh"

namespace okq {
namespace {

using namespace std::chrono_literals;

// Polls for what the kernel changes in its own time (a stop, a file written by a child).
template <typename Condition>
bool eventually(Condition condition) {
  for (auto end = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < end;) {
    if (condition()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return condition();
}

pid_t readPid(const std::filesystem::path& file) {
  std::ifstream in(file);
  pid_t pid = 0;
  in >> pid;
  return pid;
}

TEST(ProcessGroup, AStoppedGrandchildOfTheGroupIsSeenAndOneOfAnotherGroupIsNot) {
  testkit::TempDir dir{"okquill-group"};
  const std::string inGroup = (dir.path() / "in-group").string();
  const std::string ownGroup = (dir.path() / "own-group").string();
  // A shell in a group of its own, as the archiver's shell runs, with two
  // grandchildren: one in its group, one that made a session of its own.
  const pid_t shell = ::fork();
  ASSERT_GE(shell, 0);
  if (shell == 0) {
    ::setpgid(0, 0);
    const std::string script = "sleep 30 & echo $! > '" + inGroup + "'\nsetsid sleep 30 & echo $! > '" + ownGroup +
                               "'\nwait\n";
    ::execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::setpgid(shell, shell);
  ASSERT_TRUE(eventually([&] { return readPid(inGroup) > 0 && readPid(ownGroup) > 0; }));
  const pid_t grandchild = readPid(inGroup);
  const pid_t outsider = readPid(ownGroup);
  ASSERT_TRUE(eventually([&] { return ::getpgid(outsider) == outsider; })) << "setsid did not take";

  EXPECT_FALSE(groupHasStoppedProcess(shell)) << "nothing is stopped yet";
  ::kill(outsider, SIGSTOP);
  EXPECT_TRUE(eventually([&] {
    std::ifstream stat("/proc/" + std::to_string(outsider) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    return text.find(") T ") != std::string::npos;
  }));
  EXPECT_FALSE(groupHasStoppedProcess(shell)) << "a process of another group counts";
  ::kill(grandchild, SIGSTOP);
  EXPECT_TRUE(eventually([&] { return groupHasStoppedProcess(shell); })) << "the grandchild's stop is not seen";
  ::kill(grandchild, SIGCONT);
  EXPECT_TRUE(eventually([&] { return !groupHasStoppedProcess(shell); })) << "still seen as stopped";

  ::kill(outsider, SIGKILL);
  ::kill(-shell, SIGKILL);
  int status = 0;
  ::waitpid(shell, &status, 0);
}

}  // namespace
}  // namespace okq
