// The built archiver run as okquill runs it: exit status, one line on
// standard error for every refusal, and nothing on disk changed by one.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <random>

#include "pkzip/pkzip_support.hh"

namespace okq::pkzip {
namespace {

using namespace testkit;

// Every test starts with FILE_ID.DIZ and an archive Tools.Zip that holds one deflated member. The
// mixed-case name matters: the tests ask for TOOLS, so the archiver must match names ignoring
// letter case, and a plain open of TOOLS.ZIP would miss it.
class Pkzip : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.openToAll();  // the archiver runs as another user
    writeBytes(dir / "FILE_ID.DIZ", descriptionBytes());
    writeArchive(dir / "Tools.Zip", {{"TOOL.EXE", "MZ tool\r\n", ZIP_CM_DEFLATE, kFileTime, {}}});
    // Handed over once the file exists, because the archiver refuses an archive its user may not
    // write. FILE_ID.DIZ stays with the tests' user: to move it, the archiver needs only to read
    // it and to write the directory.
    giveToUnprivileged(dir / "Tools.Zip");
  }

  ProcessResult run(const std::vector<std::string>& args) {
    return runPkzip(args, {dir.path(), true});
  }

  // Reads the result with a separate program, so that an error shared by the archiver's writer and
  // reader cannot hide. The first call checks the structure and CRC of all members, the second
  // compares one member byte for byte.
  void expectUnzipReads(const fs::path& archive, const std::string& entry,
                        const std::string& bytes) {
    EXPECT_EQ(runProgram({"unzip", "-tq", archive.native()}).status, 0);
    EXPECT_EQ(runProgram({"unzip", "-p", archive.native(), entry}).out, bytes);
  }

  TempDir dir;
};

// The first line feed must also be the last character: "a\n" passes, "a\nb\n" and "a" do not. The
// test for empty text is needed because size() - 1 would wrap round to npos, which is also what
// find returns there.
bool isOneLine(const std::string& text) {
  return !text.empty() && text.find('\n') == text.size() - 1;
}

TEST_F(Pkzip, MovesTheFileIntoTheArchiveTheUpperCasedNameMeans) {
  const ProcessResult result = run({"-M", "TOOLS", "FILE_ID.DIZ"});

  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_NE(result.out.find("Adding: FILE_ID.DIZ"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("done."), std::string::npos) << result.out;
  const auto left = snapshot(dir.path());
  // One entry proves two things at once: the moved file is gone, and the archive was updated under
  // its existing name with no temporary file left beside it.
  EXPECT_EQ(left.size(), 1u) << "only the archive, neither a new TOOLS.ZIP nor the file";
  ASSERT_TRUE(left.contains("Tools.Zip"));
  expectUnzipReads(dir / "Tools.Zip", "FILE_ID.DIZ", descriptionBytes());
  expectUnzipReads(dir / "Tools.Zip", "TOOL.EXE", "MZ tool\r\n");
}

TEST_F(Pkzip, TakesAnArchiveNamedLikeAnOptionAsAnArchive) {
  // Only the first argument is read as an option, and in either letter case. The second is the
  // archive even with a leading dash, so -X becomes a new archive -X.ZIP; the same -X in first
  // place is refused in the table below.
  const ProcessResult result = run({"-m", "-X", "FILE_ID.DIZ"});

  EXPECT_EQ(result.status, 0) << result.err;
  expectUnzipReads(dir / "-X.ZIP", "FILE_ID.DIZ", descriptionBytes());
  EXPECT_FALSE(fs::exists(dir / "FILE_ID.DIZ"));
}

// One way to be refused. The fields from setUp on are used in order: prepare the directory, run
// the archiver with args, then compare status and output.
struct RefusalCase {
  std::string what;
  // Called with the case's own directory, after FILE_ID.DIZ and a fresh Tools.Zip are in place,
  // and as the tests' user, so it may do what the archiver itself could not.
  std::function<void(const fs::path&)> setUp;
  std::vector<std::string> args;
  // 2 for a wrong command line, 1 for a job refused for its files.
  int status;
  // Needs to be only a part of the line on standard error, so a case can leave out the text before
  // or after it.
  std::string message;
  // Refused on writing the new archive: "Updating:" has been said by then.
  bool onWriting = false;
};

// Rewrites the archive through its existing name, so its owner and mode stay as they were and the
// damaged bytes are the only reason left to refuse it. The change may also alter the length, as
// the truncating and inserting cases do.
void damage(const fs::path& archive, const std::function<void(std::string&)>& change) {
  std::string bytes = readBytes(archive).value();
  change(bytes);
  writeBytes(archive, bytes);
}

// An earlier description between two other members, all stored, so that
// the bytes of each are where a test looks for them.
void writeArchiveWithOldDescription(const fs::path& archive) {
  // Stored members keep their text uncompressed and at its full length, so moving one recorded
  // offset by a byte moves the computed end of that member by exactly a byte.
  writeArchive(archive, {{"a.txt", "first\r\n", ZIP_CM_STORE, kFileTime, {}},
                         {"file_id.diz", "old description\r\n", ZIP_CM_STORE, kFileTime, {}},
                         {"b.txt", "last\r\n", ZIP_CM_STORE, kFileTime, {}}});
  // Given again so that the archiver may write it, whoever owns the file after writeArchive;
  // otherwise the case could end in a permission message instead of the one it expects.
  giveToUnprivileged(archive);
}

// Runs each case in its own directory, so that no damage or permission change reaches the next
// one. The fixture's archive serves only as the master that is copied.
TEST_F(Pkzip, RefusesLeavingTheArchiveAndTheFileAsTheyWere) {
  const auto nothing = [](const fs::path&) {};
  // The cases that count back from the end rely on the end record being the last 22 bytes, with no
  // archive comment after it. Then size - 18 is the number of this disk, size - 14 the count of
  // entries on this disk, size - 9 the second byte of the directory's size and size - 6 the lowest
  // byte of its offset. Setting size - 9 to 1 adds 256 to a directory size of well under 256
  // bytes, more than the whole small file holds.
  const RefusalCase cases[] = {
      {"unknown option",
       nothing,
       {"-X", "TOOLS", "FILE_ID.DIZ"},
       2,
       "unknown option -X; usage: PKZIP -M ARCHIVE FILE..."},
      {"no file", nothing, {"-M", "TOOLS"}, 2, "usage: PKZIP -M ARCHIVE FILE..."},
      {"missing file",
       nothing,
       {"-M", "TOOLS", "NOFILE.DIZ"},
       1,
       "cannot read NOFILE.DIZ: No such file or directory"},
      {"file is a directory",
       [](const fs::path& d) { fs::create_directory(d / "DIR.DIZ"); },
       {"-M", "TOOLS", "DIR.DIZ"},
       1,
       "DIR.DIZ is not a regular file"},
      {"not a zip",
       [](const fs::path& d) { writeBytes(d / "Tools.Zip", std::string(100, 'x')); },
       {"-M", "TOOLS", "FILE_ID.DIZ"},
       1,
       "Tools.Zip is not a zip archive PKZIP can update: no end of central directory record; "
       "check that it is a whole zip archive (unzip -t tests it)"},
      {"empty file",
       [](const fs::path& d) { writeBytes(d / "Tools.Zip", ""); },
       {"-M", "TOOLS", "FILE_ID.DIZ"},
       1,
       "it is too short to be a zip archive"},
      {"truncated",
       [](const fs::path& d) {
         // The end record sits at the tail, so cutting the file in half removes it and leaves the
         // first local header intact.
         damage(d / "Tools.Zip", [](std::string& b) { b.resize(b.size() / 2); });
       },
       {"-M", "TOOLS", "FILE_ID.DIZ"},
       1,
       "no end of central directory record"},
      {"directory offset beyond its start",
       [](const fs::path& d) { damage(d / "Tools.Zip", [](std::string& b) { b[b.size() - 6] += 1; }); },
       {"-M", "TOOLS", "FILE_ID.DIZ"},
       1,
       "its central directory lies outside the file"},
      {"directory larger than the file",
       [](const fs::path& d) { damage(d / "Tools.Zip", [](std::string& b) { b[b.size() - 9] = 1; }); },
       {"-M", "TOOLS", "FILE_ID.DIZ"},
       1,
       "its central directory would start before the file does"},
      {"central record damaged",
       [](const fs::path& d) {
         // Breaks the signature of the first central record only. The end record still points at
         // it, so the search for the directory succeeds and the reading of its records fails.
         damage(d / "Tools.Zip", [](std::string& b) { b[b.find("PK\x01\x02")] = 'X'; });
       },
       {"-M", "TOOLS", "FILE_ID.DIZ"},
       1,
       "central record 1 is missing or cut short"},
      {"split over disks",
       [](const fs::path& d) { damage(d / "Tools.Zip", [](std::string& b) { b[b.size() - 18] = 1; }); },
       {"-M", "TOOLS", "FILE_ID.DIZ"},
       1,
       "Tools.Zip cannot be updated: it is one part of an archive split over several disks; "
       "join its parts into one archive (zip -s 0) and update that"},
      {"disk counts that disagree",
       [](const fs::path& d) { damage(d / "Tools.Zip", [](std::string& b) { b[b.size() - 14] = 3; }); },
       {"-M", "TOOLS", "FILE_ID.DIZ"},
       1,
       "Tools.Zip is not a zip archive PKZIP can update: its end record is damaged: it counts 3 "
       "entries on this disk but 1 in all"},
      {"read-only archive",
       [](const fs::path& d) { fs::permissions(d / "Tools.Zip", fs::perms(0444)); },
       {"-M", "TOOLS", "FILE_ID.DIZ"},
       1,
       "Tools.Zip may not be written (Permission denied); make it writable (chmod u+w) or ask its "
       "owner"},
      {"hard-linked archive",
       [](const fs::path& d) { fs::create_hard_link(d / "Tools.Zip", d / "other.zip"); },
       {"-M", "TOOLS", "FILE_ID.DIZ"},
       1,
       "Tools.Zip has 2 hard links; PKZIP writes a new archive and renames it over the old, which "
       "would leave the other names on the old archive: update a copy with a single name"},
      {"file is a symbolic link",
       [](const fs::path& d) {
         // The target is readable by its owner alone. The expected message speaks of the link and
         // not of permission, so the link itself must be noticed before its target is read.
         writeBytes(d / "secret", "private\r\n");
         fs::permissions(d / "secret", fs::perms(0600));
         fs::create_symlink("secret", d / "LINK.DIZ");
       },
       {"-M", "TOOLS", "LINK.DIZ"},
       1,
       "LINK.DIZ is a symbolic link, which PKZIP does not follow; give the file it points to"},
      {"ambiguous",
       [](const fs::path& d) { fs::copy_file(d / "Tools.Zip", d / "tools.zip"); },
       {"-M", "TOOLS", "FILE_ID.DIZ"},
       1,
       "Tools.Zip and tools.zip in . both match it ignoring letter case"},
      {"drive letter",
       nothing,
       {"-M", "C:\\TOOLS", "FILE_ID.DIZ"},
       1,
       "C:\\TOOLS has a drive letter, but archive names here are Linux paths and C: names nothing; "
       "give it without the drive, as TOOLS (in the current directory)"},
      {"archive is a directory",
       [](const fs::path& d) { fs::create_directory(d / "DIR.ZIP"); },
       {"-M", "DIR", "FILE_ID.DIZ"},
       1,
       "DIR.ZIP is a directory"},
      {"archive is a named pipe",
       [](const fs::path& d) { mkfifo((d / "PIPE.ZIP").c_str(), 0666); },
       {"-M", "PIPE", "FILE_ID.DIZ"},
       1,
       "PIPE.ZIP is not a regular file; give the name of a zip archive"},
      {"archive is a link to a named pipe",
       [](const fs::path& d) {
         // Nothing ever writes to this pipe, so an ordinary blocking open for reading would wait
         // forever. The archiver has to look at the type of the file first.
         mkfifo((d / "pipe").c_str(), 0666);
         // The message names pipe and not LINK.ZIP: a link given as the archive is followed to its
         // target, unlike a link given as a file to add.
         fs::create_symlink("pipe", d / "LINK.ZIP");
       },
       {"-M", "LINK", "FILE_ID.DIZ"},
       1,
       "pipe is not a regular file; give the name of a zip archive"},
      {"bytes between the last member and the central directory",
       [](const fs::path& d) {
         writeArchiveWithOldDescription(d / "Tools.Zip");
         // The zeros push the directory 100 bytes on, while the end record keeps the old offset
         // and the members stay where they were. Recorded offsets and true positions no longer
         // agree by one common shift.
         damage(d / "Tools.Zip", [](std::string& b) { b.insert(b.find("PK\x01\x02"), 100, '\0'); });
       },
       {"-M", "TOOLS", "FILE_ID.DIZ"},
       1,
       "Tools.Zip is not a zip archive PKZIP can update: the local header of member 2 (file_id.diz) "
       "is not where its central record says; check that it is a whole zip archive (unzip -t tests it)"},
      {"the member after an old description recorded a byte off",
       [](const fs::path& d) {
         writeArchiveWithOldDescription(d / "Tools.Zip");
         damage(d / "Tools.Zip", [](std::string& b) {
           // Each search starts one byte past the previous match, so the nested calls step to the
           // first, second and third central record.
           const std::size_t third = b.find("PK\x01\x02", b.find("PK\x01\x02", b.find("PK\x01\x02") + 1) + 1);
           // Byte 42 of a central record begins the offset of the member's local header, lowest
           // byte first. One more makes b.txt seem to start, and so to end, a byte late, inside
           // the directory that follows it directly.
           b[third + 42] = static_cast<char>(b[third + 42] + 1);
         });
       },
       {"-M", "TOOLS", "FILE_ID.DIZ"},
       1,
       "member 3 (b.txt) runs into the central directory"},
      {"file is the archive",
       nothing,
       {"-M", "TOOLS", "Tools.Zip"},
       1,
       "Tools.Zip is the archive itself"},
      {"two files, one entry",
       [](const fs::path& d) { writeBytes(d / "file_id.diz", "x"); },
       {"-M", "TOOLS", "FILE_ID.DIZ", "file_id.diz"},
       1,
       "would both be the entry file_id.diz"},
      {"unreadable file",
       [](const fs::path& d) { fs::permissions(d / "FILE_ID.DIZ", fs::perms::none); },
       {"-M", "TOOLS", "FILE_ID.DIZ"},
       1,
       "cannot read FILE_ID.DIZ: Permission denied"},
      {"unreadable archive",
       [](const fs::path& d) { fs::permissions(d / "Tools.Zip", fs::perms::none); },
       {"-M", "TOOLS", "FILE_ID.DIZ"},
       1,
       "Permission denied"},
      {"directory not writable",
       [](const fs::path& d) {
         fs::create_directory(d / "Shelf");
         fs::rename(d / "Tools.Zip", d / "Shelf/tools.zip");
         // The directory can still be listed and the archive itself written, so the name is found
         // and the work begins. It fails only when the new archive has to be created beside the
         // old one, hence onWriting.
         fs::permissions(d / "Shelf", fs::perms(0555));
       },
       {"-M", "SHELF/TOOLS", "FILE_ID.DIZ"},
       1,
       "/Shelf/tools.zip: Permission denied; run PKZIP where "
       "you may write the archive's directory",
       true},
      {"directory not listable",
       [](const fs::path& d) {
         fs::create_directory(d / "Vault");
         fs::rename(d / "Tools.Zip", d / "Vault/tools.zip");
         // Write and search without read: files can be opened by exact name, but the names cannot
         // be listed. TOOLS needs the listing, since the file is spelled tools.zip.
         fs::permissions(d / "Vault", fs::perms(0333));
       },
       {"-M", "VAULT/TOOLS", "FILE_ID.DIZ"},
       1,
       "cannot list Vault to find TOOLS.ZIP in any letter case: Permission denied"},
  };
  for (const RefusalCase& c : cases) {
    TempDir here;
    here.openToAll();
    writeBytes(here / "FILE_ID.DIZ", descriptionBytes());
    fs::copy_file(dir / "Tools.Zip", here / "Tools.Zip");
    // The copy belongs to the user running the tests, so it is given away anew for each case,
    // before setUp changes its permissions.
    giveToUnprivileged(here / "Tools.Zip");
    c.setUp(here.path());
    // Taken after setUp, so that the damage counts as the starting state and only what the
    // archiver does can make a difference.
    const auto before = snapshot(here.path());

    const ProcessResult result = runPkzip(c.args, {here.path(), true});

    EXPECT_EQ(result.status, c.status) << c.what << ": " << result.err;
    EXPECT_TRUE(isOneLine(result.err)) << c.what << ": " << result.err;
    // Nothing is said to be under way for a job that is not begun.
    EXPECT_EQ(result.out.empty(), !c.onWriting) << c.what << ": " << result.out;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << c.what << ": " << result.err;
    // Each says what is wrong, then what to do about it.
    EXPECT_NE(result.err.find("; "), std::string::npos) << c.what << ": " << result.err;
    EXPECT_EQ(snapshot(here.path()), before) << c.what;
  }
}

TEST_F(Pkzip, TheUpdatedArchiveKeepsItsModeOwnerAndGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to hand the archive to another user";
  fs::permissions(dir / "Tools.Zip", fs::perms(0640));  // given to nobody by SetUp
  struct stat before {};
  ASSERT_EQ(stat((dir / "Tools.Zip").c_str(), &before), 0);

  // Run without dropping privileges, since only root can give the newly written file back to
  // another owner. An unprivileged run could not show whether ownership is carried over.
  const ProcessResult result = runPkzip({"-M", "TOOLS", "FILE_ID.DIZ"}, {dir.path(), false});

  ASSERT_EQ(result.status, 0) << result.err;
  struct stat after {};
  ASSERT_EQ(stat((dir / "Tools.Zip").c_str(), &after), 0);
  // The old archive still exists while the new one is written, so the two cannot share an inode
  // number. Without this check, an update in place would pass the mode and owner checks trivially.
  EXPECT_NE(after.st_ino, before.st_ino) << "written anew";
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  expectUnzipReads(dir / "Tools.Zip", "FILE_ID.DIZ", descriptionBytes());
}

TEST_F(Pkzip, ListsADirectoryOnlyWhereTheNameIsNotSpelledAsOnDisk) {
  fs::create_directory(dir / "Vault");
  fs::rename(dir / "Tools.Zip", dir / "Vault/tools.zip");
  // The same permissions that make VAULT/TOOLS fail above. Here the path is spelled exactly as on
  // disk, so it must be opened without listing Vault.
  fs::permissions(dir / "Vault", fs::perms(0333));

  const ProcessResult result = run({"-M", "Vault/tools.zip", "FILE_ID.DIZ"});

  EXPECT_EQ(result.status, 0) << result.err;
  // Given back after the run, when it can no longer affect the archiver, for whatever has to list
  // Vault later as an ordinary user.
  fs::permissions(dir / "Vault", fs::perms::owner_read, fs::perm_options::add);
  expectUnzipReads(dir / "Vault/tools.zip", "FILE_ID.DIZ", descriptionBytes());
}

TEST_F(Pkzip, SaysSoWhenTheArchiveIsWrittenButTheFileCannotBeRemoved) {
  fs::create_directory(dir / "Locked");
  fs::rename(dir / "FILE_ID.DIZ", dir / "Locked/FILE_ID.DIZ");
  // Removing a file takes write permission on its directory, not on the file, so the file can be
  // read and added but not unlinked.
  fs::permissions(dir / "Locked", fs::perms(0555));

  const ProcessResult result = run({"-M", "TOOLS", "Locked/FILE_ID.DIZ"});

  // A status of its own, because the job is half done: the archive has changed, and the file is
  // still there. A caller can tell this from a refusal, where nothing changed.
  EXPECT_EQ(result.status, 3);
  EXPECT_TRUE(isOneLine(result.err)) << result.err;
  EXPECT_NE(result.err.find("added Locked/FILE_ID.DIZ to"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("cannot remove it: Permission denied"), std::string::npos)
      << result.err;
  // The member carries the bare file name, without Locked/.
  expectUnzipReads(dir / "Tools.Zip", "FILE_ID.DIZ", descriptionBytes());
  EXPECT_EQ(readBytes(dir / "Locked/FILE_ID.DIZ"), descriptionBytes());
}

TEST_F(Pkzip, AStandardOutputThatCannotBeWrittenRefusesBeforeAnythingChanges) {
  const std::pair<const char*, const char*> outputs[] = {
      {">/dev/full", "No space left on device"},
      {">&-", "Bad file descriptor"},
  };
  for (const auto& [redirection, error] : outputs) {
    SCOPED_TRACE(redirection);
    const auto before = snapshot(dir.path());

    // A shell makes the redirection because runProgram sends standard output to a file of its own.
    // The archiver's path arrives as $0, so it needs no quoting within the script, and exec makes
    // the status the archiver's.
    const ProcessResult result = runProgram(
        {"sh", "-c", std::string("exec \"$0\" -M TOOLS FILE_ID.DIZ ") + redirection, unprivilegedPkzip()},
        {dir.path(), true});

    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(isOneLine(result.err)) << result.err;
    EXPECT_NE(result.err.find(std::string("cannot write to standard output: ") + error + "; nothing was changed"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(snapshot(dir.path()), before);
  }
}

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the sanitizer with a macro, Clang through __has_feature. The latter is tested in a
// nested #if, because a compiler without it could not parse the call within the same condition.
constexpr bool kUnderAsan = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kUnderAsan = true;
#else
constexpr bool kUnderAsan = false;
#endif
#else
constexpr bool kUnderAsan = false;
#endif

// Its memory capped well below the file's size: the file is deflated as a
// stream, never held whole.
TEST_F(Pkzip, MovesAFileLargerThanTheMemoryItMayUse) {
  if (kUnderAsan) GTEST_SKIP() << "the sanitizers reserve more address space than the cap";
  // 400 * 1048576 = 419430400 bytes, the size looked for in the listing at the end.
  constexpr std::uintmax_t kSize = 400u << 20;
  { std::ofstream(dir / "BIG.DAT") << "start"; }
  fs::resize_file(dir / "BIG.DAT", kSize);  // sparse: no disk used

  // ulimit -v counts in KiB: 262144 is 256 MiB against a file of 400 MiB. The limit passes through
  // exec to the archiver, and && keeps it from running uncapped if the limit cannot be set.
  const ProcessResult result = runProgram(
      {"sh", "-c", "ulimit -v 262144 && exec \"$0\" -M TOOLS BIG.DAT", unprivilegedPkzip()}, {dir.path(), true});

  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_FALSE(fs::exists(dir / "BIG.DAT"));
  const ProcessResult tested = runProgram({"unzip", "-tqq", (dir / "Tools.Zip").native()});
  EXPECT_EQ(tested.status, 0) << tested.out << tested.err;
  const ProcessResult listed = runProgram({"unzip", "-Z", "-l", (dir / "Tools.Zip").native(), "BIG.DAT"});
  EXPECT_NE(listed.out.find(" 419430400 "), std::string::npos) << listed.out;
}

// A tmpfs of 64 KiB mounted for the test's duration: needs root and a
// system that lets it mount.
class SmallDisk {
 public:
  explicit SmallDisk(const fs::path& where) : where_(where) {
    fs::create_directory(where_);
    // Where mounting is refused, as in many containers, mounted_ stays false, and the test skips
    // instead of filling the real disk.
    mounted_ = geteuid() == 0 && mount("tmpfs", where_.c_str(), "tmpfs", 0, "size=64k") == 0;
  }
  ~SmallDisk() {
    // Detaches even if something still holds the mount busy. The object is local to the test body,
    // so this runs before the fixture's directory is destroyed.
    if (mounted_) umount2(where_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  fs::path where_;
  bool mounted_ = false;
};

TEST_F(Pkzip, AFullDiskLeavesTheArchiveAndTheFileAsTheyWere) {
  const SmallDisk disk(dir / "Small");
  if (!disk.mounted()) GTEST_SKIP() << "needs root and permission to mount a small tmpfs";
  fs::copy_file(dir / "Tools.Zip", dir / "Small/tools.zip");
  std::mt19937 random(5);
  // Random bytes hardly deflate, so 200 KiB cannot fit on a disk of 64 KiB. The fixed seed gives
  // the same bytes on every run.
  std::string noise(200 * 1024, '\0');
  for (char& byte : noise) byte = static_cast<char>(random());
  writeBytes(dir / "NOISE.DAT", noise);
  // Covers Small as well, so a partly written new archive left on the full disk would show as an
  // extra entry.
  const auto before = snapshot(dir.path());

  const ProcessResult result = runPkzip({"-M", "SMALL/TOOLS", "NOISE.DAT"}, {dir.path(), false});

  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(isOneLine(result.err)) << result.err;
  EXPECT_NE(result.err.find("No space left on device"), std::string::npos) << result.err;
  EXPECT_EQ(snapshot(dir.path()), before);
}

}  // namespace
}  // namespace okq::pkzip
