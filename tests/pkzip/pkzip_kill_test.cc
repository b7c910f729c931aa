// The archiver killed while it writes the updated archive: the archive it was
// updating stays byte for byte as it was, and the file it was to move stays
// where it was. The archive is large enough that the writing takes a while;
// the archiver is held (SIGSTOP) the moment its new copy beside the archive
// has grown to a chosen point, checked to be still writing, then killed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <cstdio>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "pkzip/pkzip_support.hh"

namespace okq::pkzip {
namespace {

using namespace testing;
using Clock = std::chrono::steady_clock;

constexpr int kMembers = 32;
constexpr size_t kMemberBytes = 1 << 20;  // stored, so the archive is as large as its data

// Starts the archiver in dir with its output thrown away; returns its pid.
pid_t startPkzip(const fs::path& dir, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {PKZIP_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    std::vector<char*> pointers;
    for (std::string& arg : argv) pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    execv(pointers[0], pointers.data());
    _exit(127);
  }
  return pid;
}

// The size of the one entry of dir that is not among `known`, if there is one.
std::optional<uintmax_t> newEntrySize(const fs::path& dir, const std::set<std::string>& known) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(dir, error)) {
    if (known.contains(entry.path().filename().native())) continue;
    const uintmax_t size = fs::file_size(entry.path(), error);
    if (!error) return size;
  }
  return std::nullopt;
}

// Waits for directory events until the new copy has at least `bytes`, and
// holds the archiver there. False when it ended first or the deadline passed.
bool holdWhenCopyReaches(pid_t pid, int watch, const fs::path& dir, const std::set<std::string>& known,
                         uintmax_t bytes) {
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  for (;;) {
    const auto size = newEntrySize(dir, known);
    if (size && *size >= bytes) {
      kill(pid, SIGSTOP);
      return true;
    }
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    // Every write to the copy is an event; the timeout only bounds a lost one.
    pollfd fd{watch, POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(std::min<long long>(left, 50))) > 0) {
      char events[4096];
      [[maybe_unused]] ssize_t n = read(watch, events, sizeof events);
    }
  }
}

// Waits until the signal has taken effect: kill() returns before that.
bool stopped(pid_t pid) {
  int status = 0;
  return waitpid(pid, &status, WUNTRACED) == pid && WIFSTOPPED(status);
}

// One run of the archiver held at `point` bytes of its copy and killed there. False when it ended
// before the point could be seen (a test process held up for longer than the rest of the writing).
bool killAt(const fs::path& dir, const std::set<std::string>& known, uintmax_t point) {
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  EXPECT_GE(watch, 0);
  EXPECT_GE(inotify_add_watch(watch, dir.c_str(), IN_CREATE | IN_MODIFY), 0);
  const pid_t pid = startPkzip(dir, {"-M", "BIG", "FILE_ID.DIZ"});
  EXPECT_GT(pid, 0);
  const bool held = holdWhenCopyReaches(pid, watch, dir, known, point) && stopped(pid);
  close(watch);
  if (held) {
    // Held, so this is where it is: still writing, the archive not yet replaced.
    const auto copied = newEntrySize(dir, known);
    EXPECT_TRUE(copied.has_value() && *copied >= point);
  }
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  return held;
}

TEST(PkzipKilled, MidWriteLeavesTheArchiveAndTheFileByteForByteAsTheyWere) {
  TempDir source;
  {
    std::mt19937_64 random(11);
    std::vector<Member> members;
    for (int i = 0; i < kMembers; ++i) {
      std::string bytes(kMemberBytes, '\0');
      for (size_t at = 0; at < bytes.size(); at += 8) {
        const uint64_t word = random();
        std::memcpy(bytes.data() + at, &word, 8);
      }
      char name[16];
      std::snprintf(name, sizeof name, "DATA%02d.BIN", i);
      members.push_back({name, std::move(bytes), ZIP_CM_STORE, kFileTime, {}});
    }
    writeArchive(source / "BIG.ZIP", members);
  }
  const std::string archiveBefore = readBytes(source / "BIG.ZIP").value();
  const uintmax_t size = archiveBefore.size();

  // Just made; a third and two thirds through; nine tenths of the old data copied.
  for (const uintmax_t point : {uintmax_t{0}, size / 3, 2 * size / 3, size - size / 10}) {
    SCOPED_TRACE("held at " + std::to_string(point) + " of " + std::to_string(size) + " bytes");
    const std::set<std::string> known = {"BIG.ZIP", "FILE_ID.DIZ"};
    std::optional<TempDir> held;
    for (int attempt = 0; attempt < 5 && !held; ++attempt) {
      held.emplace();
      fs::copy_file(source / "BIG.ZIP", *held / "BIG.ZIP");
      writeBytes(*held / "FILE_ID.DIZ", descriptionBytes());
      if (!killAt(held->path(), known, point)) held.reset();
    }
    ASSERT_TRUE(held) << "the archiver always ended before its copy reached the point";
    const TempDir& dir = *held;

    EXPECT_EQ(readBytes(dir / "BIG.ZIP"), archiveBefore) << "the archive was damaged";
    EXPECT_EQ(readBytes(dir / "FILE_ID.DIZ"), descriptionBytes());
    // libzip's unfinished copy stays beside the archive, under the archive's name and a suffix.
    const auto left = snapshot(dir.path());
    for (const auto& [name, bytes] : left) {
      if (known.contains(name)) continue;
      EXPECT_EQ(name.rfind("BIG.ZIP.", 0), 0u) << "left behind: " << name;
      std::printf("note: left beside the archive: %s, %zu bytes\n", name.c_str(), bytes.size());
    }
    EXPECT_LE(left.size(), known.size() + 1);
  }
}

}  // namespace
}  // namespace okq::pkzip
