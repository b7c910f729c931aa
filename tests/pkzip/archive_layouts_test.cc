// Layouts of the end records and the central directory that the format
// allows and other readers take, each crafted from an archive Python's
// zipfile makes: moved through the built archiver, the archive reads
// whole in unzip -t and in Python's zipfile, with every member it had and
// FILE_ID.DIZ. Layouts that readers read in different ways are refused,
// and members are replaced by the names readers show.
#include <gtest/gtest.h>

#include <sstream>

#include "pkzip/pkzip_support.hh"

namespace okq::pkzip {
namespace {

using namespace testkit;

// Writes a.zip in the current directory for the layout named by argv[1].
constexpr const char* kCraft = R"(
import struct, sys, zipfile, zlib
layout = sys.argv[1]

def make(names, comment=b''):
    with zipfile.ZipFile('a.zip', 'w', zipfile.ZIP_DEFLATED) as z:
        for n in names:
            z.writestr(n, ('%s\n' % n) * 50)
        z.comment = comment
    return open('a.zip', 'rb').read()

# The members' bytes and the central records, from an archive whose
# classic end record has the real size and offset.
def split(b):
    e = b.rindex(b'PK\x05\x06')
    size, offset = struct.unpack('<II', b[e + 12:e + 20])
    records, at = [], offset
    while at < offset + size:
        n, m, k = struct.unpack('<HHH', b[at + 28:at + 34])
        records.append(bytearray(b[at:at + 46 + n + m + k]))
        at += 46 + n + m + k
    return b[:offset], records

def end(count, size, offset, comment=b'', disk=0):
    return struct.pack('<IHHHHIIH', 0x06054b50, disk, disk, count & 0xFFFF, count & 0xFFFF,
                       size, offset, len(comment)) + comment

def zip64_end(count, size, offset):
    return (struct.pack('<IQHHIIQQQQ', 0x06064b50, 44, 45, 45, 0, 0, count, count, size, offset) +
            struct.pack('<IIQI', 0x07064b50, 0, offset + size, 1))

def with_extra(r, extra):
    n, m = struct.unpack('<HH', r[28:32])
    r[30:32] = struct.pack('<H', m + len(extra))
    return r[:46 + n + m] + extra + r[46 + n + m:]

def write(data):
    open('a.zip', 'wb').write(data)

# A Unicode Path field standing for the name whose CRC-32 it carries.
def unicode_path(crc_of, name):
    return struct.pack('<HHBI', 0x7075, 5 + len(name), 1, zlib.crc32(crc_of)) + name

junk = b'#!/bin/sh\nexit 0\n'
names = ['a.txt', 'b.txt', 'c.txt']
if layout == 'member disk and sizes in the zip64 field':
    data, records = split(make(names))
    out = []
    for r in records:
        csize, usize = struct.unpack('<II', r[20:28])
        r[20:28] = b'\xff' * 8
        r[34:36] = b'\xff\xff'
        out.append(with_extra(r, struct.pack('<HHQQI', 1, 20, usize, csize, 0)))
    cd = b''.join(out)
    write(data + cd + end(len(out), len(cd), len(data)))
elif layout == 'end record disks all ones, zip64 end record says 0':
    data, records = split(make(names))
    cd = b''.join(records)
    write(data + cd + zip64_end(len(records), len(cd), len(data)) +
          struct.pack('<IHHHHIIH', 0x06054b50, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
                      0xFFFFFFFF, 0xFFFFFFFF, 0))
elif layout == 'central directory on disk 0x8000, the end record on disk 0':
    data, records = split(make(names))
    cd = b''.join(records)
    e = end(len(records), len(cd), len(data))
    write(data + cd + e[:6] + struct.pack('<H', 0x8000) + e[8:])
elif layout == 'an end record of no members in the comment':
    write(make(names)[:-2] + struct.pack('<H', 22) + end(0, 0, 0))
elif layout == 'an end record of no members in the comment, its own comment past the file':
    write(make(names)[:-2] + struct.pack('<H', 22) + end(0, 0, 0)[:-2] + struct.pack('<H', 5))
elif layout == 'bytes spliced in before the central directory':
    data, records = split(make(names))
    cd = b''.join(records)
    write(data + junk + cd + end(len(records), len(cd), len(data)))
elif layout == 'bytes spliced in between two members':
    b = make(names)
    second = b.index(b'PK\x03\x04', 4)
    write(b[:second] + junk + b[second:])
elif layout == 'bytes before the archive and before its central directory':
    data, records = split(make(names))
    cd = b''.join(records)
    write(junk + data + junk + cd + end(len(records), len(cd), len(data)))
elif layout == 'names readers show otherwise':
    with zipfile.ZipFile('a.zip', 'w') as z:
        def put(name, extra=b''):
            info = zipfile.ZipInfo(name)
            info.extra = extra
            z.writestr(info, 'old %s\n' % name)
        put('FILE_ID.DIZ', unicode_path(b'FILE_ID.DIZ', b'other.txt'))
        put('x.txt', unicode_path(b'x.txt', b'FILE_ID.DIZ'))
        put('file_id.diz', unicode_path(b'renamed.txt', b'stale.txt'))  # for another name
        put('./FILE_ID.DIZ')
        put('/file_id.diz')
        put('docs/FILE_ID.DIZ')
elif layout == 'a name marked as UTF-8 with a Unicode Path field':
    with zipfile.ZipFile('a.zip', 'w') as z:
        info = zipfile.ZipInfo('caf\u00e9.txt')  # zipfile marks it
        info.extra = unicode_path('caf\u00e9.txt'.encode(), b'FILE_ID.DIZ')
        z.writestr(info, 'caf\u00e9\n')
elif layout == 'more than 65,535 entries without zip64':
    data, records = split(make(['%05d' % i for i in range(65537)]))
    cd = b''.join(records)
    write(data + cd + end(len(records), len(cd), len(data)))
elif layout == 'comment length past the end of the file':
    data, records = split(make(names))
    cd = b''.join(records)
    write(data + cd + end(len(records), len(cd), len(data), b'TOOLS 1.0')[:-9] + b'TOOLS')
elif layout == '17 bytes of text after the end record':
    write(make(names) + b'uploaded by sysop')
elif layout == 'zero padding after the end record':
    write(make(names) + bytes(10240))
elif layout == 'central records not in file order':
    data, records = split(make(names))
    cd = b''.join(reversed(records))
    write(data + cd + end(len(records), len(cd), len(data)))
elif layout == 'a member starting inside another':
    data, records = split(make(names))
    offset = struct.unpack('<I', records[0][42:46])[0]
    records[1][42:46] = struct.pack('<I', offset + 40)
    cd = b''.join(records)
    write(data + cd + end(len(records), len(cd), len(data)))
elif layout == 'the last member running into the central directory':
    data, records = split(make(names))
    csize = struct.unpack('<I', records[2][20:24])[0]
    records[2][20:24] = struct.pack('<I', csize + 1)
    cd = b''.join(records)
    write(data + cd + end(len(records), len(cd), len(data)))
else:
    sys.exit('unknown layout ' + layout)
)";

// Each member's name and a digest of its bytes, one line each, in order.
constexpr const char* kMembers = R"(
import hashlib, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
for i in z.infolist():
    print(i.filename, hashlib.sha1(z.read(i)).hexdigest())
)";

// Prints the line kMembers would print for FILE_ID.DIZ, name, space and SHA-1, so it can be
// appended to a listing taken before the move and the two compared as one string.
constexpr const char* kDigest = R"(
import hashlib, sys
print('FILE_ID.DIZ', hashlib.sha1(open(sys.argv[1], 'rb').read()).hexdigest())
)";

// testzip() gives None when each member's CRC holds, else the first bad name. The comparison turns
// that into a bool, which sys.exit takes as status 0 or 1; an archive zipfile cannot open raises,
// which also ends in status 1.
constexpr const char* kPythonTest = R"(
import sys, zipfile
sys.exit(zipfile.ZipFile(sys.argv[1]).testzip() is not None)
)";

// Each check crafts a layout in a fresh directory, runs the built archiver there with -M, and
// judges it by its exit status, its messages and what other programs then read.
class ArchiveLayouts : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"python3", "unzip"}) {
      if (!onPath(tool)) GTEST_SKIP() << tool << " is not installed";
    }
  }

  void craft(const TempDir& dir, const std::string& layout) {
    // sh takes the words after its script as $0, $1 and $2: here the directory, the Python source
    // and the layout. As arguments they need no quoting, for all the quotes and spaces in them.
    // The cd matters because kCraft writes a.zip by its bare name.
    const ProcessResult made =
        runProgram({"sh", "-c", "cd \"$0\" && python3 -c \"$1\" \"$2\"", dir.path().native(), kCraft, layout});
    ASSERT_EQ(made.status, 0) << made.err;
    writeBytes(dir / "FILE_ID.DIZ", descriptionBytes());
  }

  void expectUpdatedAndReadWhole(const std::string& layout) {
    SCOPED_TRACE(layout);
    TempDir dir;
    craft(dir, layout);
    const fs::path archive = dir / "a.zip";
    const std::string before = members(archive);
    // An empty listing means zipfile could not read the crafted archive or saw no members, and a
    // comparison with it would say nothing about what was kept.
    ASSERT_FALSE(before.empty());
    // Taken before the run, as -M removes the file once it is in the archive.
    const std::string added = runProgram({"python3", "-c", kDigest, (dir / "FILE_ID.DIZ").native()}).out;

    const ProcessResult result = runPkzip({"-M", "a.zip", "FILE_ID.DIZ"}, {dir.path(), false});

    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // unzip ends with status 1 even where it only warns, so 0 shows more than sound CRCs: the odd
    // layout has not been carried over in a form unzip remarks on.
    const ProcessResult tested = runProgram({"unzip", "-tqq", archive.native()});
    EXPECT_EQ(tested.status, 0) << tested.out << tested.err;
    EXPECT_EQ(runProgram({"python3", "-c", kPythonTest, archive.native()}).status, 0);
    // The string holds order as well as names and digests: the old members stay in their places
    // and the new one comes last, so a.txt, b.txt and c.txt are followed by FILE_ID.DIZ.
    EXPECT_EQ(members(archive), before + added);
    EXPECT_FALSE(fs::exists(dir / "FILE_ID.DIZ"));
  }

  // PKZIP refuses with a line that holds `message` after the archive's
  // name, and nothing in the directory changes.
  void expectRefusedAsItIs(const std::string& layout, const std::string& message) {
    SCOPED_TRACE(layout);
    TempDir dir;
    craft(dir, layout);
    // Taken after craft, so that it covers both the archive and the file waiting to move: a
    // refused run must not touch the one, remove the other or leave a working file behind.
    const auto before = snapshot(dir.path());

    const ProcessResult result = runPkzip({"-M", "a.zip", "FILE_ID.DIZ"}, {dir.path(), false});

    EXPECT_EQ(result.status, 1);
    // The slash holds the message to naming the archive with its directory, though the command
    // gave the bare name. What follows the match is left open, so callers may pass only the start
    // of a message.
    EXPECT_NE(result.err.find("/a.zip " + message), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(snapshot(dir.path()), before);
  }

  std::string members(const fs::path& archive) {
    const ProcessResult listed = runProgram({"python3", "-c", kMembers, archive.native()});
    EXPECT_EQ(listed.status, 0) << listed.err;
    return listed.out;
  }
};

TEST_F(ArchiveLayouts, EveryLayoutOtherReadersTakeIsUpdatedAndReadsWholeAfter) {
  const char* const layouts[] = {
      "member disk and sizes in the zip64 field",
      "end record disks all ones, zip64 end record says 0",
      "comment length past the end of the file",
      "17 bytes of text after the end record",
      "zero padding after the end record",
      "central records not in file order",
      "central directory on disk 0x8000, the end record on disk 0",
  };
  // Each call has its own directory, and an ASSERT that fails inside returns only from the helper,
  // so the layouts after a failing one are still tried.
  for (const char* layout : layouts) expectUpdatedAndReadWhole(layout);
}

// A test of its own, as its 65,537 members take a while to read.
TEST_F(ArchiveLayouts, MoreThan65535EntriesCountedModulo65536WithoutZip64AreTaken) {
  // The end record's 16-bit count holds 65,537 & 0xFFFF = 1, while its directory size covers all
  // 65,537 records. Going by the count alone would keep one member; the listing afterwards must
  // have 65,538 lines.
  expectUpdatedAndReadWhole("more than 65,535 entries without zip64");
}

TEST_F(ArchiveLayouts, TheCommentTheFileCutsShortIsKeptAsFarAsItGoes) {
  TempDir dir;
  craft(dir, "comment length past the end of the file");

  ASSERT_EQ(runPkzip({"-M", "a.zip", "FILE_ID.DIZ"}, {dir.path(), false}).status, 0);

  const std::string bytes = readBytes(dir / "a.zip").value();
  // The crafted record gives the length of "TOOLS 1.0", 9, but only the 5 bytes of "TOOLS" follow.
  // Left at 9, the length would still point past the end, so it must come out as 5, low byte
  // first. The explicit size of 2 keeps the NUL in the string, and ends_with also shows that
  // nothing follows the comment.
  EXPECT_TRUE(bytes.ends_with(std::string("\x05\x00", 2) + "TOOLS")) << "length 5, then the comment";
}

TEST_F(ArchiveLayouts, MembersWhoseRecordedExtentsOverlapAreRefusedAsDamaged) {
  // In the first layout a.txt has a 30-byte local header and 5 bytes of name, so its data starts
  // at byte 35, and b.txt's record is pointed at byte 40, inside that data. In the second, c.txt's
  // compressed size is one too large and takes in the first byte of the central directory.
  // Messages number members from 1.
  const std::pair<const char*, const char*> layouts[] = {
      {"a member starting inside another", "member 2 (b.txt) starts inside member 1 (a.txt)"},
      {"the last member running into the central directory", "member 3 (c.txt) runs into the central directory"},
  };
  for (const auto& [layout, message] : layouts) {
    expectRefusedAsItIs(layout, "is not a zip archive PKZIP can update: " + std::string(message));
  }
}

// unzip and Python take the last end record in the file, 7z, bsdtar and
// libzip the one whose directory holds up; offsets that fall short of the
// directory count from after bytes before the archive only where the first
// member is then found.
TEST_F(ArchiveLayouts, LayoutsThatReadersReadInDifferentWaysAreRefused) {
  // The real end record's comment is itself an end record of no members, 22 bytes long, hence the
  // comment length of 22. One reader can show three members where another shows none, so no single
  // set of old members could be kept for both.
  const std::string twoEnds =
      "cannot be updated: it has two end of central directory records that lead to different central "
      "directories ";
  // The 17 bytes of junk leave the recorded directory offset 17 short. Counted as bytes before the
  // archive, they would put a.txt's header at 17, but it is still at 0. With junk in both places
  // the shortfall is 34 while a.txt sits at 17. So all three layouts fail on member 1.
  const std::string spliced =
      "is not a zip archive PKZIP can update: the local header of member 1 (a.txt) is not where its central "
      "record says; check that it is a whole zip archive (unzip -t tests it)";
  // The order of the counts depends on whether the inner record is whole. Where it is, its 0
  // entries are named first; where its own comment length of 5 runs past the file, the outer
  // record's 3 are.
  const std::pair<const char*, std::string> layouts[] = {
      {"an end record of no members in the comment",
       twoEnds + "(one of 0 entries, one of 3), and zip readers differ in which they take; extract its members "
                 "with the reader you trust and make a new archive of them"},
      {"an end record of no members in the comment, its own comment past the file",
       twoEnds + "(one of 3 entries, one of 0)"},
      {"bytes spliced in before the central directory", spliced},
      {"bytes spliced in between two members", spliced},
      {"bytes before the archive and before its central directory", spliced},
  };
  for (const auto& [layout, message] : layouts) expectRefusedAsItIs(layout, message);
}

// What unzip, 7z and bsdtar list, one name a line.
std::string namesListed(const std::string& reader, const fs::path& archive) {
  if (reader == "unzip") return runProgram({"unzip", "-Z1", archive.native()}).out;
  if (reader == "bsdtar") return runProgram({"bsdtar", "-tf", archive.native()}).out;
  // With -slt 7z prints one property a line, and the name is what follows the 7 characters of
  // "Path = ". A reader that is neither unzip nor bsdtar ends up here.
  std::istringstream in(runProgram({"7z", "l", "-ba", "-slt", archive.native()}).out);
  std::string names;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("Path = ")) names += line.substr(7) + "\n";
  }
  return names;
}

// By its Unicode Path field (where it stands for the header's name) or by
// its name with a leading "./" or "/", each old member that a reader shows
// as FILE_ID.DIZ is replaced, and one it shows as another name is kept.
TEST_F(ArchiveLayouts, TheMembersReadersShowAsTheFilesNameAreReplacedAndNoOther) {
  for (const char* tool : {"7z", "bsdtar"}) {
    if (!onPath(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  TempDir dir;
  craft(dir, "names readers show otherwise");
  const fs::path archive = dir / "a.zip";

  const ProcessResult result = runPkzip({"-M", "a.zip", "FILE_ID.DIZ"}, {dir.path(), false});

  ASSERT_EQ(result.status, 0) << result.err;
  for (const char* reader : {"unzip", "7z", "bsdtar"}) {
    // Two of the six old members stay: FILE_ID.DIZ, which its field renames to other.txt, and
    // docs/FILE_ID.DIZ, which is in a directory. x.txt goes because its field says FILE_ID.DIZ.
    // file_id.diz goes too: its field carries the CRC-32 of renamed.txt, so it does not apply and
    // the header's name counts, whatever its case. The names with a leading ./ or / go as well,
    // and the new member ends the list.
    EXPECT_EQ(namesListed(reader, archive), "other.txt\ndocs/FILE_ID.DIZ\nFILE_ID.DIZ\n") << reader;
  }
  EXPECT_EQ(runProgram({"unzip", "-p", archive.native(), "other.txt"}).out, "old FILE_ID.DIZ\n");
  EXPECT_EQ(runProgram({"bsdtar", "-xOf", archive.native(), "FILE_ID.DIZ"}).out, descriptionBytes());
  const ProcessResult tested = runProgram({"unzip", "-tqq", archive.native()});
  EXPECT_EQ(tested.status, 0) << tested.out << tested.err;
}

// unzip and 7z show a name marked as UTF-8 as it is (bsdtar would take the
// field's name), so such a member stays.
TEST_F(ArchiveLayouts, AMemberWhoseNameIsMarkedAsUtf8KeepsItWhateverItsUnicodePathFieldSays) {
  if (!onPath("7z")) GTEST_SKIP() << "7z is not installed";
  TempDir dir;
  craft(dir, "a name marked as UTF-8 with a Unicode Path field");

  ASSERT_EQ(runPkzip({"-M", "a.zip", "FILE_ID.DIZ"}, {dir.path(), false}).status, 0);

  for (const char* reader : {"unzip", "7z"}) {
    // The field's CRC-32 matches the header's name here, so only the UTF-8 mark keeps it from
    // applying. Had the field won, the member would have been replaced as an old FILE_ID.DIZ,
    // leaving one name.
    EXPECT_EQ(namesListed(reader, dir / "a.zip"), "caf\xc3\xa9.txt\nFILE_ID.DIZ\n") << reader;
  }
}

}  // namespace
}  // namespace okq::pkzip
