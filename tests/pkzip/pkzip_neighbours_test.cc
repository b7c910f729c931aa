// The archiver among other programs acting at the same time, each step
// decided by a pause point of the test build: a directory on the archive's
// path or the file's swapped for a link, the file replaced, a second writer
// before the rename and one just after it, a second PKZIP, another user
// holding a lock; and what the new archive keeps of the old (owner, group,
// mode, extended attributes, access control list) and what it drops (the
// set-id bits of an owner it cannot keep), also where the disk cannot sync.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "pkzip/paused_run.hh"
#include "pkzip/pkzip_support.hh"

namespace okq::pkzip {
namespace {

using namespace testkit;

constexpr uid_t kNobody = 65534;

std::vector<Member> dataMembers() { return randomMembers(4, 16 * 1024, 19); }

// The names of the archive's members, in its order; none where there is no
// archive to read.
std::vector<std::string> memberNames(const fs::path& archive) {
  std::vector<std::string> names;
  if (!fs::exists(archive)) return names;
  for (const Member& member : readArchive(archive)) names.push_back(member.name);
  return names;
}

std::vector<std::string> plus(std::vector<std::string> names, const std::vector<std::string>& more) {
  names.insert(names.end(), more.begin(), more.end());
  return names;
}

// Swaps a directory for a link to another one, keeping the first aside
// under `aside`, as a neighbour who may write its parent can.
void swapForLink(const fs::path& directory, const fs::path& aside, const fs::path& target) {
  fs::rename(directory, aside);
  fs::create_symlink(target, directory);
}

class PkzipAmongOthers : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(dir / "Shelf");
    writeArchive(dir / "Shelf/tools.zip", dataMembers());
    writeBytes(dir / "FILE_ID.DIZ", descriptionBytes());
    // Where a link would lead: a file of the archive's name that must stay.
    fs::create_directory(dir / "Elsewhere");
    writeBytes(dir / "Elsewhere/tools.zip", "precious\n");
    writeBytes(dir / "Elsewhere/FILE_ID.DIZ", "precious too\r\n");
    elsewhereBefore = snapshot(dir / "Elsewhere");
    archiveBefore = readBytes(dir / "Shelf/tools.zip").value();
  }

  // Runs the test build held at `point`, does `meanwhile`, lets it go on.
  ProcessResult runPausedAt(const std::string& point, const std::vector<std::string>& args,
                            const std::function<void()>& meanwhile) {
    ProcessResult result;
    const pid_t pid = startPaused(dir.path(), point, args, errors / "err");
    if (!stoppedAtPoint(pid)) {
      kill(pid, SIGKILL);
      statusOf(pid);
      ADD_FAILURE() << "never stopped at " << point;
      return result;
    }
    meanwhile();
    kill(pid, SIGCONT);
    result.status = statusOf(pid);
    result.err = readBytes(errors / "err").value_or("");
    return result;
  }

  TempDir dir;
  TempDir errors;
  std::map<std::string, std::string> elsewhereBefore;
  std::string archiveBefore;
};

std::vector<std::string> dataNames() {
  std::vector<std::string> names;
  for (const Member& member : dataMembers()) names.push_back(member.name);
  return names;
}

TEST_F(PkzipAmongOthers, ADirectorySwappedForALinkNeverLeadsTheUpdateElsewhere) {
  struct Case {
    const char* point;
    int status;
    const char* message;  // of a refusal
    bool updated;         // the archive in the directory that was resolved
  };
  // Swapped before the directory is opened, the link is found on the way
  // and refused; swapped after, the directory opened is the one updated.
  const Case cases[] = {
      {"resolved", 1, "a directory on the way to ", false},
      {"locking", 0, nullptr, true},
      {"created", 0, nullptr, true},
      {"synced", 0, nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.point);
    SetUp();
    const ProcessResult result = runPausedAt(c.point, {"-M", "SHELF/TOOLS", "FILE_ID.DIZ"}, [&] {
      swapForLink(dir / "Shelf", dir / "Shelf.old", "Elsewhere");
    });

    EXPECT_EQ(result.status, c.status) << result.err;
    if (c.message != nullptr) {
      EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    }
    EXPECT_EQ(snapshot(dir / "Elsewhere"), elsewhereBefore) << "nothing created or replaced there";
    if (c.updated) {
      EXPECT_EQ(memberNames(dir / "Shelf.old/tools.zip"), plus(dataNames(), {"FILE_ID.DIZ"}));
      EXPECT_FALSE(fs::exists(dir / "FILE_ID.DIZ"));
    } else {
      EXPECT_EQ(readBytes(dir / "Shelf.old/tools.zip"), archiveBefore);
      EXPECT_EQ(readBytes(dir / "FILE_ID.DIZ"), descriptionBytes());
    }
    const fs::path resolved = dir / "Shelf.old";
    EXPECT_EQ(fs::exists(resolved) ? snapshot(resolved).size() : 0u, 1u) << "no unfinished copy left";
    std::error_code ignored;  // the link, or the directory where a run never stopped
    fs::remove_all(dir / "Shelf", ignored);
    fs::remove_all(dir / "Shelf.old", ignored);
  }
}

TEST_F(PkzipAmongOthers, OnlyTheFileThatWasReadIsRemoved) {
  fs::create_directory(dir / "Desc");
  struct Case {
    const char* what;
    std::function<void()> meanwhile;
    int status;
    const char* message;
    fs::path stays;  // the file that must be left with its bytes
    std::string staysBytes;
  };
  const Case cases[] = {
      {"the file replaced by another",
       [&] {
         writeBytes(dir / "Desc/new", "another description\r\n");
         fs::rename(dir / "Desc/new", dir / "Desc/FILE_ID.DIZ");
       },
       3, "did not remove it: another file took its name while PKZIP ran", dir / "Desc/FILE_ID.DIZ",
       "another description\r\n"},
      {"its directory swapped for a link",
       [&] { swapForLink(dir / "Desc", dir / "Desc.old", "Elsewhere"); }, 0, nullptr,
       dir / "Elsewhere/FILE_ID.DIZ", "precious too\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeBytes(dir / "Desc/FILE_ID.DIZ", descriptionBytes());
    const ProcessResult result = runPausedAt("renamed", {"-M", "SHELF/TOOLS", "Desc/FILE_ID.DIZ"}, c.meanwhile);

    EXPECT_EQ(result.status, c.status) << result.err;
    if (c.message != nullptr) {
      EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    }
    EXPECT_EQ(readBytes(c.stays), c.staysBytes);
    const std::vector<Member> members = readArchive(dir / "Shelf/tools.zip");
    const Member* added = findMember(members, "FILE_ID.DIZ");
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->bytes, descriptionBytes());
  }
  EXPECT_FALSE(fs::exists(dir / "Desc.old/FILE_ID.DIZ")) << "the file read is removed from where it was";
}

TEST_F(PkzipAmongOthers, AnArchiveChangedByAnotherWriterBeforeTheRenameIsLeftAsThatWriterMadeIt) {
  if (!onPath("zip")) FAIL() << "Info-ZIP's zip is needed (scripts/install-deps.sh installs it)";
  struct Case {
    const char* what;
    std::function<void()> write;
  };
  const Case cases[] = {
      {"zip adds a member",
       [&] {
         writeBytes(dir / "OTHER.TXT", "the other writer's\n");
         ASSERT_EQ(runProgram({"zip", "-q", (dir / "Shelf/tools.zip").native(), "OTHER.TXT"}, {dir.path(), false})
                       .status,
                   0);
       }},
      // Same file, same size: only the change time tells. PKZIP has read
      // it, so the kernel gives the next change a time of its own even
      // within one clock tick.
      {"its bytes rewritten in place", [&] { writeBytes(dir / "Shelf/tools.zip", archiveBefore); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    std::string written;
    const ProcessResult result = runPausedAt("synced", {"-M", "SHELF/TOOLS", "FILE_ID.DIZ"}, [&] {
      c.write();
      written = readBytes(dir / "Shelf/tools.zip").value();
    });

    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_NE(result.err.find("Shelf/tools.zip changed while PKZIP ran (another program wrote it), so PKZIP "
                              "left it as it is now; run PKZIP again"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(readBytes(dir / "Shelf/tools.zip"), written);
    EXPECT_EQ(readBytes(dir / "FILE_ID.DIZ"), descriptionBytes());
    EXPECT_EQ(snapshot(dir / "Shelf").size(), 1u) << "no unfinished copy left";
  }
}

// A writer that takes no lock (zip -m) reads the archive, and renames its
// own update over the name just after PKZIP put its own there: what PKZIP
// added is gone from the archive, so the file stays.
TEST_F(PkzipAmongOthers, AnArchiveReplacedJustAfterTheRenameKeepsTheFiles) {
  std::vector<Member> others = dataMembers();
  others.push_back({"OTHER.TXT", "the other writer's\n", ZIP_CM_STORE, kFileTime, {}});
  writeArchive(dir / "Shelf/zi123456", others);  // read before PKZIP's rename, written after
  const std::string written = readBytes(dir / "Shelf/zi123456").value();
  const ProcessResult result = runPausedAt("renamed", {"-M", "SHELF/TOOLS", "FILE_ID.DIZ"}, [&] {
    fs::rename(dir / "Shelf/zi123456", dir / "Shelf/tools.zip");
  });

  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_NE(result.err.find("PKZIP: another program replaced " + fs::canonical(dir / "Shelf/tools.zip").native() +
                            " meanwhile, right after PKZIP had put the updated archive in place, so PKZIP "
                            "deleted none of the files it added; see what the archive holds now (unzip -l) and "
                            "run PKZIP again for what is missing\n"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(readBytes(dir / "Shelf/tools.zip"), written);
  EXPECT_EQ(readBytes(dir / "FILE_ID.DIZ"), descriptionBytes());
}

TEST_F(PkzipAmongOthers, ANewArchiveNeverReplacesOneAnotherProgramCreatedMeanwhile) {
  const ProcessResult result = runPausedAt("synced", {"-M", "SHELF/NEW", "FILE_ID.DIZ"}, [&] {
    writeArchive(dir / "Shelf/NEW.ZIP", {{"OTHER.TXT", "the other creator's\n", ZIP_CM_STORE, kFileTime, {}}});
  });

  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_NE(result.err.find("NEW.ZIP appeared while PKZIP was creating it; run PKZIP again"), std::string::npos)
      << result.err;
  EXPECT_EQ(memberNames(dir / "Shelf/NEW.ZIP"), std::vector<std::string>{"OTHER.TXT"});
  EXPECT_EQ(readBytes(dir / "FILE_ID.DIZ"), descriptionBytes());
  EXPECT_EQ(snapshot(dir / "Shelf").size(), 2u) << "no unfinished copy left";
}

// Whether the kernel's lock table shows `pid` waiting for a flock.
bool waitsForALock(pid_t pid) {
  const std::string locks = readBytes("/proc/locks").value_or("");
  std::size_t at = 0;
  while ((at = locks.find("-> FLOCK", at)) != std::string::npos) {
    const std::size_t end = locks.find('\n', at);
    const std::string line = locks.substr(at, end - at);
    if (line.find(" " + std::to_string(pid) + " ") != std::string::npos) return true;
    at = end;
  }
  return false;
}

TEST_F(PkzipAmongOthers, ASecondPkzipWaitsForTheFirstAndThenUpdatesWhatTheFirstWrote) {
  TempDir second;
  writeBytes(second / "FILE_ID.DIZ", "the second description\r\n");
  writeBytes(dir / "EXTRA.TXT", "the first run's other file\n");
  const pid_t first = startPaused(dir.path(), "synced", {"-M", "SHELF/TOOLS", "FILE_ID.DIZ", "EXTRA.TXT"});
  ASSERT_TRUE(stoppedAtPoint(first));
  const pid_t other = startPaused(second.path(), "locking", {"-M", (dir / "Shelf/TOOLS").native(), "FILE_ID.DIZ"},
                                  errors / "err");
  ASSERT_TRUE(stoppedAtPoint(other));
  kill(other, SIGCONT);

  // The kernel says when it waits: a bound for a failure, not a timing.
  bool waiting = false;
  for (int i = 0; i < 2000 && !waiting; ++i) {
    waiting = waitsForALock(other);
    if (!waiting) {
      const timespec moment{0, 5 * 1000 * 1000};
      nanosleep(&moment, nullptr);
    }
  }
  EXPECT_TRUE(waiting) << "the second run does not wait for the first";
  int status = 0;
  EXPECT_EQ(waitpid(other, &status, WNOHANG), 0) << "the second run ended while the first held the archive";

  kill(first, SIGCONT);
  EXPECT_EQ(statusOf(first), 0);
  // The lock it got was on the archive the first replaced: it opens the
  // new one and comes to its lock again.
  ASSERT_TRUE(stoppedAtPoint(other)) << "the second run did not take the new archive";
  kill(other, SIGCONT);
  EXPECT_EQ(statusOf(other), 0) << readBytes(errors / "err").value_or("");

  const std::vector<Member> members = readArchive(dir / "Shelf/tools.zip");
  std::vector<std::string> names;
  for (const Member& member : members) names.push_back(member.name);
  EXPECT_EQ(names, plus(dataNames(), {"EXTRA.TXT", "FILE_ID.DIZ"}));
  EXPECT_EQ(findMember(members, "FILE_ID.DIZ")->bytes, "the second description\r\n");
  EXPECT_FALSE(fs::exists(dir / "FILE_ID.DIZ"));
  EXPECT_FALSE(fs::exists(second / "FILE_ID.DIZ"));
}

// A shared lock on a file, held by another process as another user (when
// the tests run as root) until the holder is dropped.
class LockHolder {
 public:
  explicit LockHolder(const fs::path& file) {
    int held[2] = {-1, -1};
    int release[2] = {-1, -1};
    if (pipe2(held, O_CLOEXEC) != 0 || pipe2(release, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(held[0]);
      close(release[1]);  // so that the test's close is the end of the pipe
      if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(126);
      const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0 || flock(fd, LOCK_SH) != 0 || write(held[1], "L", 1) != 1) _exit(1);
      char byte = 0;
      while (read(release[0], &byte, 1) > 0) {
      }
      _exit(0);
    }
    close(held[1]);
    close(release[0]);
    char byte = 0;
    locked_ = read(held[0], &byte, 1) == 1;
    close(held[0]);
    release_ = release[1];
  }
  ~LockHolder() { letGo(); }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  bool locked() const { return locked_; }
  void letGo() {
    if (release_ >= 0) close(release_);
    release_ = -1;
    if (pid_ > 0) statusOf(pid_);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool locked_ = false;
};

// Anyone who may read the archive may hold a lock on it for as long as they
// like; PKZIP then waits, and says so where a user of okquill sees it.
TEST_F(PkzipAmongOthers, AWaitForALockSomeoneElseHoldsIsToldOnStandardError) {
  dir.openToAll();
  fs::permissions(dir / "Shelf/tools.zip", fs::perms(0644));
  LockHolder holder(dir / "Shelf/tools.zip");
  ASSERT_TRUE(holder.locked()) << "the other user could not lock the archive";
  const pid_t pkzip = startPaused(dir.path(), "", {"-M", "SHELF/TOOLS", "FILE_ID.DIZ"}, errors / "err");

  const std::string waiting =
      "Waiting: another program has " + fs::canonical(dir / "Shelf/tools.zip").native() + " locked (Ctrl+C stops PKZIP)\n";
  // A bound for a failure, not a timing: the line comes after a second.
  bool told = false;
  for (int i = 0; i < 2000 && !told; ++i) {
    told = readBytes(errors / "err").value_or("") == waiting;
    if (!told) {
      const timespec moment{0, 5 * 1000 * 1000};
      nanosleep(&moment, nullptr);
    }
  }
  EXPECT_TRUE(told) << readBytes(errors / "err").value_or("");
  int status = 0;
  EXPECT_EQ(waitpid(pkzip, &status, WNOHANG), 0) << "PKZIP did not wait for the lock";
  EXPECT_EQ(readBytes(dir / "Shelf/tools.zip"), archiveBefore);

  holder.letGo();
  EXPECT_EQ(statusOf(pkzip), 0) << readBytes(errors / "err").value_or("");
  EXPECT_EQ(readBytes(errors / "err"), waiting) << "said once";
  EXPECT_EQ(memberNames(dir / "Shelf/tools.zip"), plus(dataNames(), {"FILE_ID.DIZ"}));
}

// What the new archive keeps, by the tools a user would check with.
struct Access {
  std::string acl;         // getfacl
  std::string attributes;  // getfattr -d: the user attributes
  struct stat info {};
};

Access accessOf(const fs::path& file) {
  Access access;
  const ProcessResult acl = runProgram({"getfacl", "-p", file.native()});
  const ProcessResult attributes = runProgram({"getfattr", "-d", "--absolute-names", file.native()});
  if (acl.status == 127 || attributes.status == 127) {
    ADD_FAILURE() << "getfacl and getfattr are needed (Debian's acl and attr; scripts/install-deps.sh)";
  }
  access.acl = acl.out;
  access.attributes = attributes.out;
  stat(file.c_str(), &access.info);
  return access;
}

class PkzipKeeps : public PkzipAmongOthers {
 protected:
  void SetUp() override {
    PkzipAmongOthers::SetUp();
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give the archive to another user";
    dir.openToAll();
    // Loudly: a file system without extended attributes here would make
    // these tests pass for nothing.
    const fs::path probe = dir / "probe";
    writeBytes(probe, "");
    if (setxattr(probe.c_str(), "user.probe", "1", 1, 0) != 0) {
      FAIL() << "the file system under " << dir.path() << " has no extended attributes (" << std::strerror(errno)
             << "): run the tests where it has (TMPDIR)";
    }
    fs::remove(probe);
  }
  void run(const RunOptions& options = {}) {
    RunOptions here = options;
    here.workingDirectory = dir.path();
    const ProcessResult result = runPkzip({"-M", "SHELF/TOOLS", "FILE_ID.DIZ"}, here);
    ASSERT_EQ(result.status, 0) << result.err;
    const std::vector<Member> members = readArchive(archive);
    EXPECT_NE(findMember(members, "FILE_ID.DIZ"), nullptr);
  }
  const fs::path archive = dir / "Shelf/tools.zip";
};

TEST_F(PkzipKeeps, TheArchivesOwnerGroupModeAttributesAndAccessList) {
  ASSERT_EQ(chown(archive.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(chmod(archive.c_str(), 0640), 0);
  ASSERT_EQ(runProgram({"setfacl", "-m", "u::rw,u:nobody:rw,g::r,m::rw,o::-", archive.native()}).status, 0);
  ASSERT_EQ(runProgram({"setfattr", "-n", "user.origin", "-v", "the shelf", archive.native()}).status, 0);
  const Access before = accessOf(archive);
  ASSERT_NE(before.acl.find("user:nobody:rw-"), std::string::npos) << before.acl;
  ASSERT_NE(before.attributes.find("user.origin"), std::string::npos) << before.attributes;

  run();

  const Access after = accessOf(archive);
  EXPECT_NE(after.info.st_ino, before.info.st_ino) << "written anew";
  EXPECT_EQ(after.acl, before.acl);
  EXPECT_EQ(after.attributes, before.attributes);
  EXPECT_EQ(after.info.st_mode, before.info.st_mode);
  EXPECT_EQ(after.info.st_uid, before.info.st_uid);
  EXPECT_EQ(after.info.st_gid, before.info.st_gid);
}

TEST_F(PkzipKeeps, NoAccessListWhereTheArchiveHadNoneThoughItsDirectoryGivesOne) {
  ASSERT_EQ(runProgram({"setfacl", "-d", "-m", "u:nobody:rwx", (dir / "Shelf").native()}).status, 0);
  ASSERT_EQ(chmod(archive.c_str(), 0600), 0);
  const Access before = accessOf(archive);
  ASSERT_EQ(before.acl.find("user:nobody"), std::string::npos) << before.acl;

  run();

  const Access after = accessOf(archive);
  EXPECT_EQ(after.acl, before.acl);
  EXPECT_EQ(after.info.st_mode, before.info.st_mode);
}

// A user who may write the archive but may not give it its owner's name
// (nor its group) makes it their own, as any program that replaces a file.
TEST_F(PkzipKeeps, AnOwnerTheUserMayNotGiveLeavesTheArchiveTheUsers) {
  ASSERT_EQ(chmod(archive.c_str(), 0666), 0);  // root's, for anyone to write
  fs::permissions(dir / "Shelf", fs::perms::all);
  giveToUnprivileged(dir / "FILE_ID.DIZ");

  run({{}, true, {}});

  const Access after = accessOf(archive);
  EXPECT_EQ(after.info.st_uid, kNobody);
  EXPECT_EQ(after.info.st_gid, kNobody);
  EXPECT_EQ(after.info.st_mode & 07777, 0666u);
}

// A set-id bit of an archive whose owner or group the user cannot keep
// would give that user's identity to the owner's program (a program with a
// zip appended is a zip archive): it is dropped, and said.
TEST_F(PkzipKeeps, TheSetIdBitsGoWhereTheOwnerOrTheGroupCannotBeKept) {
  constexpr uid_t kOtherUser = 60001;  // no passwd entry: an attacker
  constexpr gid_t kTeam = 60002;       // no group entry: the victim's and the attacker's
  const std::string nobody = std::to_string(kNobody);
  const std::string team = std::to_string(kTeam);
  struct Case {
    const char* what;
    uid_t owner;
    gid_t group;
    mode_t mode;
    mode_t shelf;  // the archive's directory, of the team
    std::vector<std::string> runAs;  // setpriv's options; none: root
    mode_t modeAfter;
    uid_t ownerAfter;
    gid_t groupAfter;
    const char* dropped;  // the end of the line said; none: nothing said
  };
  const Case cases[] = {
      {"another user's program, updated by a member of its group in a setgid directory", kOtherUser, kTeam, 04775,
       02775, {"--reuid=" + nobody, "--regid=" + nobody, "--groups=" + team}, 0775, kNobody, kTeam,
       "now belongs to user 65534 and group 60002, not user 60001 and group 60002 as before, so PKZIP dropped "
       "its set-user-ID bit\n"},
      {"the user's own, of a group the user has left", kNobody, kTeam, 06775, 0777,
       {"--reuid=" + nobody, "--regid=" + nobody, "--clear-groups"}, 0775, kNobody, kNobody,
       "now belongs to user 65534 and group 65534, not user 65534 and group 60002 as before, so PKZIP dropped "
       "its set-user-ID and set-group-ID bits\n"},
      {"another user's program, updated by root, who keeps its owner", kOtherUser, kTeam, 06775, 02775, {}, 06775,
       kOtherUser, kTeam, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeArchive(archive, dataMembers());
    writeBytes(dir / "FILE_ID.DIZ", descriptionBytes());
    ASSERT_EQ(chown((dir / "Shelf").c_str(), 0, kTeam), 0);
    ASSERT_EQ(chmod((dir / "Shelf").c_str(), c.shelf), 0);
    ASSERT_EQ(chown(archive.c_str(), c.owner, c.group), 0);
    ASSERT_EQ(chmod(archive.c_str(), c.mode), 0);
    std::vector<std::string> argv;
    if (!c.runAs.empty()) {
      argv = {"setpriv"};
      argv.insert(argv.end(), c.runAs.begin(), c.runAs.end());
      argv.push_back("--");
    }
    argv.insert(argv.end(), {PKZIP_BINARY, "-M", "SHELF/TOOLS", "FILE_ID.DIZ"});

    const ProcessResult result = runProgram(argv, {dir.path()});

    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(findMember(readArchive(archive), "FILE_ID.DIZ"), nullptr);
    const Access after = accessOf(archive);
    EXPECT_EQ(after.info.st_mode & 07777, c.modeAfter);
    EXPECT_EQ(after.info.st_uid, c.ownerAfter);
    EXPECT_EQ(after.info.st_gid, c.groupAfter);
    EXPECT_EQ(result.err, c.dropped == nullptr ? "" : "PKZIP: " + fs::canonical(archive).native() + " " + c.dropped);
  }
}

TEST_F(PkzipKeeps, AllOfItWhereTheDiskCannotSync) {
  ASSERT_EQ(runProgram({"setfattr", "-n", "user.origin", "-v", "the shelf", archive.native()}).status, 0);
  const Access before = accessOf(archive);
  const fs::path mark = errors / "asked";
  const char* asan = std::getenv("ASAN_OPTIONS");

  run({{}, false,
       {std::string("LD_PRELOAD=") + PKZIP_FSYNC_EINVAL, "PKZIP_FSYNC_MARK=" + mark.native(),
        std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") + ":verify_asan_link_order=0"}});

  EXPECT_TRUE(fs::exists(mark)) << "the new archive's sync was never answered EINVAL";
  EXPECT_EQ(accessOf(archive).attributes, before.attributes);
  EXPECT_FALSE(fs::exists(dir / "FILE_ID.DIZ"));
}

}  // namespace
}  // namespace okq::pkzip
