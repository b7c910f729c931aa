// Moving files into an archive, checked member by member with libzip and,
// as a reader this project did not write, with Info-ZIP's unzip.
#include "pkzip/archive_update.hh"

#include <gtest/gtest.h>

#include "pkzip/pkzip_support.hh"

namespace okq::pkzip {
namespace {

using namespace testkit;

// Calls moveIntoArchive directly, without the command line, in a fresh directory that holds one
// FILE_ID.DIZ of known bytes and time.
class ArchiveUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    diz = dir / "FILE_ID.DIZ";
    writeBytes(diz, descriptionBytes());
    // Writing the file sets its time to now, so the known time has to go on afterwards.
    setMtime(diz, kFileTime);
  }

  // Goes through findArchive first, so a test may name the archive as a user would, without .ZIP
  // or in another case.
  MoveOutcome move(const fs::path& archive, const std::vector<std::string>& files) {
    MoveOptions options;
    options.deflater = &zlibDeflater();
    return moveIntoArchive(findArchive(archive.native()), files, options);
  }

  // What Info-ZIP's unzip makes of the archive: its test passes and the
  // entry prints as exactly these bytes.
  void expectUnzipReads(const fs::path& archive, const std::string& entry,
                        const std::string& bytes) {
    const ProcessResult test = runProgram({"unzip", "-t", archive.native()});
    EXPECT_EQ(test.status, 0) << test.out << test.err;
    // -p writes the member's bytes to standard output with nothing around them, so a converted
    // line end or a second member of the same name would show as a difference.
    const ProcessResult print = runProgram({"unzip", "-p", archive.native(), entry});
    EXPECT_EQ(print.status, 0) << print.err;
    EXPECT_EQ(print.out, bytes);
  }

  TempDir dir;
  fs::path diz;
};

TEST_F(ArchiveUpdate, CreatesANewArchiveHoldingTheFileDeflatedAndUnconverted) {
  // Nothing by that name exists and it has no dot, so the archive made is TOOLS.ZIP.
  const MoveOutcome outcome = move(dir / "TOOLS", {diz.native()});

  const fs::path archive = dir / "TOOLS.ZIP";
  const std::vector<Member> members = readArchive(archive);
  ASSERT_EQ(members.size(), 1u);
  EXPECT_EQ(members[0].name, "FILE_ID.DIZ");
  EXPECT_EQ(members[0].bytes, descriptionBytes());
  EXPECT_EQ(members[0].method, ZIP_CM_DEFLATE);
  EXPECT_EQ(members[0].mtime, kFileTime);
  expectUnzipReads(archive, "FILE_ID.DIZ", descriptionBytes());
  EXPECT_FALSE(fs::exists(diz));
  ASSERT_EQ(outcome.added.size(), 1u);
  EXPECT_EQ(outcome.added[0].entryName, "FILE_ID.DIZ");
  EXPECT_EQ(outcome.added[0].size, descriptionBytes().size());
  EXPECT_EQ(outcome.added[0].compressedSize, members[0].compressed.size());
  EXPECT_TRUE(outcome.notRemoved.empty());
}

TEST_F(ArchiveUpdate, ReplacesTheEntryInEveryCaseAndKeepsEveryOtherEntryAsItWas) {
  const fs::path archive = dir / "tools.zip";
  std::string big;
  // The numbers run 0, 919, 838 and so on, so neighbouring lines differ and the text does not
  // shrink to one repeated line.
  for (int i = 0; i < 2000; ++i) big += "line " + std::to_string(i * 7919 % 1000) + "\r\n";
  // The explicit length of 6 keeps the NUL bytes in TOOL.EXE's start. The list mixes stored and
  // deflated members, a directory, two spellings of the name at the top and the same name under
  // docs/, which must not be taken for it.
  writeArchive(
      archive,
      {
          {"TOOL.EXE", std::string("MZ\x90\0\3\0", 6) + big, ZIP_CM_STORE, kFileTime - 86400, {}},
          {"FILE_ID.DIZ", "old upper\r\n", ZIP_CM_DEFLATE, 0, {}},
          {"docs/", "", ZIP_CM_STORE, 0, {}},
          {"docs/FILE_ID.DIZ", "not at the top\r\n", ZIP_CM_DEFLATE, 0, {}},
          {"file_id.diz", "old lower\r\n", ZIP_CM_DEFLATE, 0, {}},
          {"README.TXT", big, ZIP_CM_DEFLATE, kFileTime - 7200, {}},
      });
  const std::vector<Member> before = readArchive(archive);

  move(dir / "TOOLS.ZIP", {diz.native()});

  const std::vector<Member> after = readArchive(archive);
  // The upper-cased name must lead to tools.zip; a TOOLS.ZIP beside it would mean that a second
  // archive was made.
  EXPECT_FALSE(fs::exists(dir / "TOOLS.ZIP"));
  for (const Member& old : before) {
    const Member* kept = findMember(after, old.name);
    if (old.name == "file_id.diz" || old.name == "FILE_ID.DIZ") continue;
    ASSERT_NE(kept, nullptr) << old.name;
    EXPECT_EQ(kept->bytes, old.bytes) << old.name;
    // Equal compressed bytes show that the member was carried over as it stood; packing it again
    // could give other bytes for the same content.
    EXPECT_EQ(kept->compressed, old.compressed) << old.name;
    EXPECT_EQ(kept->method, old.method) << old.name;
    EXPECT_EQ(kept->mtime, old.mtime) << old.name;
  }
  EXPECT_EQ(findMember(after, "file_id.diz"), nullptr);
  const Member* added = findMember(after, "FILE_ID.DIZ");
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->bytes, descriptionBytes());
  // Both spellings go and one member comes: 6 - 2 + 1 = 5.
  EXPECT_EQ(after.size(), before.size() - 1);
  expectUnzipReads(archive, "FILE_ID.DIZ", descriptionBytes());
  expectUnzipReads(archive, "README.TXT", big);
}

TEST_F(ArchiveUpdate, KeepsTheEntriesOfAnArchiveInfoZipWrote) {
  if (!onPath("zip")) GTEST_SKIP() << "Info-ZIP zip is not installed";
  writeBytes(dir / "notes.txt", "notes\r\n");
  const fs::path archive = dir / "made.zip";
  // From a file, with Info-ZIP's extra fields; and from a pipe, with a data descriptor.
  ASSERT_EQ(runProgram({"zip", "-q", archive.native(), "notes.txt"}, {dir.path(), false}).status,
            0);
  // The lone - makes zip read standard input and name the member -, the name looked up further
  // down. This run adds to the archive the first one made.
  ASSERT_EQ(runProgram({"sh", "-c", "printf 'streamed\\r\\n' | zip -q \"$0\" -", archive.native()})
                .status,
            0);
  const std::vector<Member> before = readArchive(archive);
  ASSERT_EQ(before.size(), 2u);

  move(archive, {diz.native()});

  const std::vector<Member> after = readArchive(archive);
  ASSERT_EQ(after.size(), 3u);
  for (const Member& old : before) {
    const Member* kept = findMember(after, old.name);
    ASSERT_NE(kept, nullptr) << old.name;
    EXPECT_EQ(kept->compressed, old.compressed) << old.name;
  }
  expectUnzipReads(archive, "notes.txt", "notes\r\n");
  expectUnzipReads(archive, "-", "streamed\r\n");
  expectUnzipReads(archive, "FILE_ID.DIZ", descriptionBytes());
}

TEST_F(ArchiveUpdate, MovesSeveralFilesAtOnceEachUnderItsOwnName) {
  fs::create_directory(dir / "sub");
  writeBytes(dir / "sub/empty.txt", "");
  // Only the last part of each path becomes the member's name, so sub/empty.txt goes in as
  // empty.txt, and members follow the order of the arguments. A file of no bytes still gets a
  // member.
  move(dir / "NEW.ZIP", {diz.native(), (dir / "sub/empty.txt").native()});

  const std::vector<Member> members = readArchive(dir / "NEW.ZIP");
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0].name, "FILE_ID.DIZ");
  EXPECT_EQ(members[1].name, "empty.txt");
  EXPECT_EQ(members[1].bytes, "");
  EXPECT_FALSE(fs::exists(diz));
  EXPECT_FALSE(fs::exists(dir / "sub/empty.txt"));
  expectUnzipReads(dir / "NEW.ZIP", "empty.txt", "");
}

// Python's zipfile reads a name as UTF-8 where the name's UTF-8 flag is set
// and as CP437 where it is not, and fails on the whole archive where the flag
// marks a name that is not UTF-8. It prints, for each member it reads, the
// flag and the name's bytes.
constexpr const char* kNamesAndFlags = R"(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
for i in z.infolist():
    z.read(i)
    utf8 = i.flag_bits & 0x800 != 0
    sys.stdout.buffer.write(b'%d %s\n' % (utf8, i.filename.encode('utf-8' if utf8 else 'cp437')))
)";

TEST_F(ArchiveUpdate, MarksANameAsUtf8OnlyWhereItIsUtf8) {
  if (!onPath("python3")) GTEST_SKIP() << "python3 is not installed";
  // true means the mark is expected, which takes a byte beyond ASCII as well as valid UTF-8.
  // plain.txt is valid but needs no mark, and the last six hold high bytes in sequences UTF-8 does
  // not allow.
  const std::pair<std::string, bool> names[] = {
      {"caf\xc3\xa9.txt", true},
      {"\xf0\x9f\x93\xa6.txt", true},
      {"plain.txt", false},
      {"caf\x82.txt", false},           // CP437, as a DOS program names it
      {"\xc0\xaf.txt", false},          // '/' in an overlong form
      {"\xe0\x80\xaf.txt", false},      // and in a longer one
      {"\xed\xa0\x80.txt", false},      // a surrogate
      {"\xf4\x90\x80\x80.txt", false},  // past U+10FFFF
      {"\xe2\x94.txt", false},          // a character cut short
  };
  std::vector<std::string> files;
  std::string expected;
  for (const auto& [name, utf8] : names) {
    writeBytes(dir / name, name);
    files.push_back((dir / name).native());
    expected += (utf8 ? "1 " : "0 ") + name + "\n";
  }
  move(dir / "NAMES.ZIP", files);

  const ProcessResult listed = runProgram({"python3", "-c", kNamesAndFlags, (dir / "NAMES.ZIP").native()});
  EXPECT_EQ(listed.status, 0) << listed.err;
  // The script encodes each name back with the charset it was read by, so the bytes come out as
  // they stand in the archive, and names, marks and order are checked as one string.
  EXPECT_EQ(listed.out, expected);
}

TEST_F(ArchiveUpdate, UpdatesTheArchiveASymbolicLinkNamesAndKeepsTheLink) {
  fs::create_directory(dir / "store");
  writeArchive(dir / "store/tools.zip", {{"TOOL.EXE", "MZ", ZIP_CM_STORE, 0, {}}});
  fs::create_symlink("store/tools.zip", dir / "link.zip");

  move(dir / "LINK.ZIP", {diz.native()});

  // Putting a new file at the link's own path would leave a plain file there and store/tools.zip
  // as it was. The link has to stay, and the archive it points to has to be the one that changes.
  EXPECT_TRUE(fs::is_symlink(dir / "link.zip"));
  expectUnzipReads(dir / "store/tools.zip", "FILE_ID.DIZ", descriptionBytes());
  EXPECT_EQ(readArchive(dir / "store/tools.zip").size(), 2u);
}

}  // namespace
}  // namespace okq::pkzip
