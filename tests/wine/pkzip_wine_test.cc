// PKZIP.exe under wine, on archives made here by Linux tools: moved into,
// each archive is read back whole by unzip and by Python's zipfile, and
// every member it had (but an earlier FILE_ID.DIZ) keeps its bytes, its
// compressed data included; what is refused leaves every byte as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "pkzip/pkzip_support.hh"
#include "wine/wine_prefix.hh"

namespace okq::pkzip {
namespace {

using namespace testkit;

const std::string kDescription = "TOOLS 2.0\r\nA line \xB3 with a box\r\n";

ProcessResult runWindowsPkzip(const std::vector<std::string>& args, const fs::path& directory) {
  std::vector<std::string> argv{"env", "WINEPREFIX=" + wine::testPrefix(), "WINEDEBUG=-all",
                                "WINEDLLOVERRIDES=mscoree,mshtml=", "wine", OKQ_WINDOWS_PKZIP};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProgram(argv, {directory, false});
}

// The archiver's own lines of standard error: Debian's wine wrapper adds a
// note of its own there when the 32-bit wine is not installed.
std::vector<std::string> pkzipLines(const std::string& err) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < err.size()) {
    const std::size_t end = std::min(err.find('\n', start), err.size());
    if (err.compare(start, 7, "PKZIP: ") == 0) lines.push_back(err.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

constexpr const char* kPythonCheck = R"(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
if z.testzip() is not None: sys.exit(1)
names = [n for n in z.namelist() if n.upper() == 'FILE_ID.DIZ']
sys.stdout.buffer.write(z.comment + b'|' + str(len(names)).encode() + b'|' + z.read(names[0]))
)";

struct ArchiveKind {
  std::string what;
  std::string make;  // a shell script run in the test's directory, making a.zip
  std::string comment;
};

TEST(WindowsPkzipUnderWine, MovesFileIdDizIntoArchivesMadeOnLinux) {
  const std::vector<ArchiveKind> kinds = {
      {"deflated, with a comment",
       "printf 'first\\n' > one.txt && seq 1 2000 > two.txt && echo 'The comment' | zip -q -z a.zip one.txt two.txt",
       "The comment"},
      {"streamed, with data descriptors", "seq 1 500 > one.txt && cat one.txt | zip -q - - > a.zip", ""},
      {"with an earlier description in another case, not last",
       "printf 'old\\r\\n' > file_id.diz && seq 1 300 > two.txt && zip -q a.zip file_id.diz two.txt", ""},
  };
  for (const ArchiveKind& kind : kinds) {
    SCOPED_TRACE(kind.what);
    TempDir dir;
    ASSERT_EQ(runProgram({"sh", "-c", "cd \"$0\" && " + kind.make, dir.path().native()}).status, 0);
    for (const char* made : {"one.txt", "two.txt", "file_id.diz"}) fs::remove(dir / made);
    const std::vector<Member> before = readArchive(dir / "a.zip");
    writeBytes(dir / "FILE_ID.DIZ", kDescription);

    const ProcessResult run = runWindowsPkzip({"-M", "A", "FILE_ID.DIZ"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.rfind("Updating: A.ZIP", 0), 0u) << run.out;
    EXPECT_FALSE(fs::exists(dir / "FILE_ID.DIZ"));
    EXPECT_EQ(runProgram({"unzip", "-tqq", (dir / "a.zip").native()}).status, 0);
    const ProcessResult python = runProgram({"python3", "-c", kPythonCheck, (dir / "a.zip").native()});
    EXPECT_EQ(python.status, 0) << python.err;
    EXPECT_EQ(python.out, kind.comment + "|1|" + kDescription);

    const std::vector<Member> after = readArchive(dir / "a.zip");
    for (const Member& old : before) {
      if (old.name == "file_id.diz") {
        EXPECT_EQ(findMember(after, old.name), nullptr);
        continue;
      }
      const Member* kept = findMember(after, old.name);
      ASSERT_NE(kept, nullptr) << old.name;
      EXPECT_EQ(kept->bytes, old.bytes) << old.name;
      EXPECT_EQ(kept->compressed, old.compressed) << old.name;
    }
    // Nothing but the archive is left: no unfinished copy beside it.
    EXPECT_EQ(snapshot(dir.path()).size(), 1u);
  }
}

// Wine's Z: is the Linux root, and a Windows path is written with backslashes.
std::string windowsPathOf(const fs::path& path) {
  std::string windows = "Z:" + path.native();
  for (char& c : windows) c = c == '/' ? '\\' : c;
  return windows;
}

TEST(WindowsPkzipUnderWine, CreatesAnArchiveThatIsNotThereYetThroughADriveLetter) {
  TempDir dir;
  writeBytes(dir / "FILE_ID.DIZ", kDescription);
  const std::string windowsDir = windowsPathOf(dir.path());
  const ProcessResult run =
      runWindowsPkzip({"-M", windowsDir + "\\NEW", windowsDir + "\\FILE_ID.DIZ"}, fs::path("/"));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.rfind("Creating: " + windowsDir + "\\NEW.ZIP", 0), 0u) << run.out;
  EXPECT_FALSE(fs::exists(dir / "FILE_ID.DIZ"));
  EXPECT_EQ(runProgram({"unzip", "-tqq", (dir / "NEW.ZIP").native()}).status, 0);
  EXPECT_EQ(runProgram({"unzip", "-p", (dir / "NEW.ZIP").native(), "FILE_ID.DIZ"}).out, kDescription);
}

// The archive holds the description beside the member kept.txt it had.
void expectDescriptionBesideKept(const fs::path& archive) {
  const std::vector<Member> after = readArchive(archive);
  ASSERT_NE(findMember(after, "FILE_ID.DIZ"), nullptr);
  EXPECT_EQ(findMember(after, "FILE_ID.DIZ")->bytes, kDescription);
  EXPECT_NE(findMember(after, "kept.txt"), nullptr);
}

// Past MAX_PATH (260) with the archive, and with the unfinished file's 24
// more characters beside it: every file call takes the extended-length
// form. The current directory stays short; Windows keeps that under
// MAX_PATH.
TEST(WindowsPkzipUnderWine, UpdatesAnArchiveWhosePathIsLongerThanMaxPath) {
  TempDir dir;
  const fs::path deep = dir / std::string(100, 'd') / std::string(100, 'e') / std::string(60, 'f');
  fs::create_directories(deep);
  writeArchive(deep / "LONG.ZIP", {{"kept.txt", "kept\n", ZIP_CM_DEFLATE, kFileTime, {}}});
  writeBytes(deep / "FILE_ID.DIZ", kDescription);
  const std::string archive = windowsPathOf(deep / "LONG.ZIP");
  ASSERT_GT(archive.size(), 260u);
  const ProcessResult run = runWindowsPkzip({"-M", archive, windowsPathOf(deep / "FILE_ID.DIZ")}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(fs::exists(deep / "FILE_ID.DIZ"));
  expectDescriptionBesideKept(deep / "LONG.ZIP");
  EXPECT_EQ(snapshot(deep).size(), 1u);
}

TEST(WindowsPkzipUnderWine, UpdatesTheArchiveALinkNamesAndKeepsTheLink) {
  TempDir dir;
  writeArchive(dir / "real.zip", {{"kept.txt", "kept\n", ZIP_CM_DEFLATE, kFileTime, {}}});
  fs::create_symlink("real.zip", dir / "LINK.ZIP");
  writeBytes(dir / "FILE_ID.DIZ", kDescription);
  const ProcessResult run = runWindowsPkzip({"-M", "LINK", "FILE_ID.DIZ"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(fs::is_symlink(dir / "LINK.ZIP"));
  expectDescriptionBesideKept(dir / "real.zip");
}

TEST(WindowsPkzipUnderWine, RefusesWithEveryByteAsItWas) {
  struct Refused {
    std::string what;
    std::vector<std::string> args;
    std::string said;  // part of the one line on standard error
    std::function<void(const fs::path&)> prepare;
  };
  const auto nothing = [](const fs::path&) {};
  const std::vector<Refused> cases = {
      {"not a zip archive", {"-M", "TEXT.ZIP", "FILE_ID.DIZ"}, "TEXT.ZIP is not a zip archive PKZIP can update",
       nothing},
      {"a directory as the archive", {"-M", "SUB.ZIP", "FILE_ID.DIZ"}, "SUB.ZIP is a directory, not an archive",
       nothing},
      {"the file missing", {"-M", "A.ZIP", "GONE.DIZ"}, "cannot read GONE.DIZ", nothing},
      {"a directory as the file", {"-M", "A.ZIP", "SUB.ZIP"}, "SUB.ZIP is not a regular file", nothing},
      {"no file at all", {"-M", "A.ZIP"}, "usage: PKZIP -M ARCHIVE FILE...", nothing},
      // A name reaches PKZIP as typed: a wildcard is not expanded.
      {"a wildcard", {"-M", "A*.ZIP", "FILE_ID.DIZ"},
       "A*.ZIP holds the wildcard *, which PKZIP does not expand: give the name of one archive, without * or ?",
       nothing},
      {"a question mark", {"-M", "A?", "FILE_ID.DIZ"}, "A? holds the wildcard ?", nothing},
      {"a character no name holds", {"-M", "A|B.ZIP", "FILE_ID.DIZ"},
       "A|B.ZIP holds |, which no Windows file name may hold; give the archive's name without it", nothing},
      // Wine shows a file without write permission as read-only.
      {"a read-only archive", {"-M", "A.ZIP", "FILE_ID.DIZ"}, "A.ZIP may not be written (Permission denied)",
       [](const fs::path& dir) { fs::permissions(dir / "A.ZIP", fs::perms::owner_write, fs::perm_options::remove); }},
      {"an archive with a second name", {"-M", "A.ZIP", "FILE_ID.DIZ"}, "A.ZIP has 2 hard links",
       [](const fs::path& dir) { fs::create_hard_link(dir / "A.ZIP", dir / "B.ZIP"); }},
  };
  for (const Refused& refused : cases) {
    SCOPED_TRACE(refused.what);
    TempDir dir;
    writeArchive(dir / "A.ZIP", {{"kept.txt", "kept\n", ZIP_CM_DEFLATE, kFileTime, {}}});
    writeBytes(dir / "TEXT.ZIP", "This is only text.\r\n");
    writeBytes(dir / "FILE_ID.DIZ", kDescription);
    fs::create_directory(dir / "SUB.ZIP");
    refused.prepare(dir.path());
    const auto before = snapshot(dir.path());

    const ProcessResult run = runWindowsPkzip(refused.args, dir.path());
    EXPECT_EQ(run.status, refused.args.size() < 3 ? 2 : 1);
    const std::vector<std::string> said = pkzipLines(run.err);
    ASSERT_EQ(said.size(), 1u) << run.err;
    EXPECT_NE(said[0].find(refused.said), std::string::npos) << run.err;
    EXPECT_EQ(snapshot(dir.path()), before);
  }
}

}  // namespace
}  // namespace okq::pkzip
