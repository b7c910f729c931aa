// Archives as other tools make them, each moved through the built archiver:
// every reader that could read the archive before can read it after, every
// member it had (but an earlier FILE_ID.DIZ in any case) is byte for byte
// what it was, its compressed data included, it ends with a zip64 end
// record where it did, and FILE_ID.DIZ reads back.
#include <gtest/gtest.h>

#include <sstream>

#include "pkzip/pkzip_support.hh"
#include "pkzip/zip_format.hh"

namespace okq::pkzip {
namespace {

using namespace testkit;

// Builds each of a table's archives with a shell script, lets the archiver move FILE_ID.DIZ into
// it, and compares what the readers say before and after. The path for each kind is fixed: make
// a.zip in a fresh directory, take readerStatuses and memberLines, run the archiver, then take
// both again. The first pair has to be taken before the run, as the archive changes in place and
// nothing else records its earlier state. A second test follows one encrypted archive and checks
// the added member's mode and time once extracted.
struct ArchiveKind {
  std::string what;
  std::string make;  // a shell script run in a directory that holds d/, making a.zip
  // Empty when nothing is encrypted; the command-line readers are then given "-" instead.
  std::string password;
};

// Python's zipfile lists each member with the bytes stored for it: name,
// method, CRC, sizes and a digest of the data after its local header.
constexpr const char* kListMembers = R"(
import hashlib, struct, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
with open(sys.argv[1], 'rb') as f:
    for i in z.infolist():
        f.seek(i.header_offset)
        h = f.read(30)
        n, m = struct.unpack('<HH', h[26:30])
        f.seek(i.header_offset + 30 + n + m)
        raw = hashlib.sha1(f.read(i.compress_size)).hexdigest()
        print(i.filename, i.compress_type, i.CRC, i.file_size, i.compress_size, i.external_attr, raw)
)";

// testzip returns the name of the first bad member or None, so the exit status is 0 only when
// every member reads well. An empty password becomes None, which is how zipfile says that there is
// none.
constexpr const char* kPythonTest = R"(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
z.setpassword(sys.argv[2].encode() or None)
sys.exit(z.testzip() is not None)
)";

// Archive::Zip reads every member's data; it takes the members' zip64
// fields only where the archive has a zip64 end record.
constexpr const char* kArchiveZipRead = R"(
use Archive::Zip qw(:ERROR_CODES);
Archive::Zip::setErrorHandler(sub { print STDERR @_ });
my $zip = Archive::Zip->new();
exit 2 unless $zip->read($ARGV[0]) == AZ_OK;
for my $member ($zip->members) {
  $member->password($ARGV[1]) if $ARGV[1] ne '' && $member->can('password');
  my (undef, $status) = $member->contents();
  exit 1 unless $status == AZ_OK;
}
)";

// Writes through stdout.buffer, as print would put text encoding and a newline between the
// member's bytes and the comparison.
constexpr const char* kPythonRead = R"(
import sys, zipfile
sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]))
)";

// Whether each independent reader takes the archive whole (exit status 0;
// unzip's 1 is a warning, and it must stay the same warning).
std::vector<int> readerStatuses(const fs::path& archive, const std::string& password) {
  const std::string a = archive.native();
  const std::string p = password.empty() ? "-" : password;
  // unzip refuses "-P -" and tests nothing, so it is given -P only with a
  // password.
  std::vector<int> statuses = {
      runProgram(password.empty() ? std::vector<std::string>{"unzip", "-tqq", a}
                                  : std::vector<std::string>{"unzip", "-tqq", "-P", password, a})
          .status,
      runProgram({"python3", "-c", kPythonTest, a, password}).status,
      runProgram({"7z", "t", "-p" + p, a}).status,
      runProgram({"sh", "-c", "bsdtar -xOf \"$0\" --passphrase \"$1\" >/dev/null", a, p}).status,
  };
  // libzip's consistency check compares every local header with its
  // central record.
  int error = 0;
  zip_t* opened = zip_open(a.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  statuses.push_back(opened == nullptr ? 1 : 0);
  if (opened != nullptr) zip_discard(opened);
  statuses.push_back(runProgram({"perl", "-e", kArchiveZipRead, a, password}).status);
  return statuses;
}

// A zip64 end record (of the size these writers give it) and its locator,
// just before the classic end record.
bool endsWithZip64Records(const fs::path& archive) {
  const std::string bytes = readBytes(archive).value();
  const std::size_t end = bytes.rfind("PK\x05\x06");
  if (end == std::string::npos || end < kLocatorSize + kZip64EndSize) return false;
  return getLittle(bytes, end - kLocatorSize, 4) == kLocatorSignature &&
         getLittle(bytes, end - kLocatorSize - kZip64EndSize, 4) == kZip64EndSignature;
}

// Gives one string for each member in central directory order, which the callers rely on when they
// compare whole lists. The check on the status is an EXPECT because an ASSERT cannot be used in a
// function that returns a value; after a failure the lines that did arrive are still returned.
std::vector<std::string> memberLines(const fs::path& archive) {
  const ProcessResult listed = runProgram({"python3", "-c", kListMembers, archive.native()});
  EXPECT_EQ(listed.status, 0) << listed.err;
  std::vector<std::string> lines;
  std::istringstream in(listed.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool namesTheDescription(const std::string& line) {
  std::string name = line.substr(0, line.find(' '));
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name == "FILE_ID.DIZ";
}

TEST(ArchiveKinds, EveryReaderThatReadTheArchiveReadsItAfterWithEveryOtherMemberAsItWas) {
  for (const char* tool : {"zip", "7z", "bsdtar", "python3", "unzip"}) {
    if (!onPath(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  if (runProgram({"perl", "-MArchive::Zip", "-e", ""}).status != 0) {
    GTEST_SKIP() << "Archive::Zip (libarchive-zip-perl) is not installed";
  }
  const ArchiveKind kinds[] = {
      {"Info-ZIP, deflated and stored, directories, a symbolic link, a comment",
       "ln -s a.txt d/link && echo 'TOOLS 1.0' | zip -qry -z a.zip d && zip -q0 a.zip d/b.txt", ""},
      {"streamed to a pipe, with data descriptors", "zip -qr - d > a.zip", ""},
      {"zip64 end records and extra fields (zip -fz)", "zip -qr -fz a.zip d", ""},
      {"more than 65,535 members (zip64 by count)",
       "python3 -c \"import zipfile\nz = zipfile.ZipFile('a.zip', 'w')\n"
       "for i in range(65600): z.writestr('e/%05d' % i, '')\"", ""},
      {"bsdtar", "bsdtar --format zip -cf a.zip d", ""},
      // Each of these has members with zip64 fields and a zip64 end record,
      // with no count or offset that needs it.
      {"bsdtar with zip64 forced", "bsdtar --format zip --options zip:zip64 -cf a.zip d", ""},
      {"Archive::Zip with zip64 headers, to a pipe",
       "perl -MArchive::Zip=:CONSTANTS -e '$z = Archive::Zip->new; $z->desiredZip64Mode(ZIP64_HEADERS);"
       " $z->addFile($_) for qw(d/a.txt d/b.txt); $z->writeToFileHandle(*STDOUT, 0)' | cat > a.zip", ""},
      {"python zipfile streamed with zip64 forced (24-byte data descriptors), a zip64 end record added",
       "python3 -c \"import io, struct, zipfile\n"
       "class Pipe(io.RawIOBase):\n"
       "    def __init__(self): self.bytes = bytearray()\n"
       "    def writable(self): return True\n"
       "    def write(self, b): self.bytes += b; return len(b)\n"
       "pipe = Pipe()\n"
       "with zipfile.ZipFile(pipe, 'w', zipfile.ZIP_DEFLATED) as z:\n"
       "    for n in ('d/a.txt', 'd/b.txt'):\n"
       "        with z.open(n, 'w', force_zip64=True) as f: f.write(open(n, 'rb').read())\n"
       "b = bytes(pipe.bytes); e = b.rindex(b'PK\\x05\\x06')\n"
       "count, size, offset = struct.unpack('<HII', b[e + 10:e + 20])\n"
       "open('a.zip', 'wb').write(b[:e] + struct.pack('<IQHHIIQQQQIIQI', 0x06064b50, 44, 45, 45, 0, 0, count,"
       " count, size, offset, 0x07064b50, 0, offset + size, 1) + b[e:])\"", ""},
      {"python zipfile, deflated",
       "python3 -c \"import zipfile\nz = zipfile.ZipFile('a.zip', 'w', zipfile.ZIP_DEFLATED)\n"
       "z.write('d/a.txt'); z.write('d/b.txt'); z.comment = b'made by python'\"", ""},
      {"a ZipCrypto-encrypted member", "zip -qr -P secret a.zip d", "secret"},
      {"bytes before the first member, offsets not counting them",
       "zip -qr z.zip d && { printf '#!/bin/sh\\nexit 0\\n'; cat z.zip; } > a.zip", ""},
      {"bytes before the first member, offsets adjusted (zip -A)",
       "zip -qr z.zip d && { printf '#!/bin/sh\\nexit 0\\n'; cat z.zip; } > a.zip && zip -qA a.zip", ""},
      {"an earlier file_id.diz between other members",
       "printf 'old\\r\\n' > file_id.diz && zip -q a.zip d/a.txt file_id.diz d/b.txt && rm file_id.diz", ""},
      {"an earlier FILE_ID.DIZ as the last member",
       "printf 'old\\r\\n' > FILE_ID.DIZ && zip -q a.zip d/a.txt FILE_ID.DIZ && rm FILE_ID.DIZ", ""},
  };
  for (const ArchiveKind& kind : kinds) {
    SCOPED_TRACE(kind.what);
    TempDir dir;
    fs::create_directory(dir / "d");
    writeBytes(dir / "d/a.txt", "hello\r\n");
    std::string lines;
    for (int i = 0; i < 3000; ++i) lines += "line " + std::to_string(i * 7919 % 1000) + "\n";
    writeBytes(dir / "d/b.txt", lines);
    const ProcessResult made = runProgram({"sh", "-c", "cd \"$0\" && " + kind.make, dir.path().native()});
    ASSERT_EQ(made.status, 0) << made.err;
    const fs::path archive = dir / "a.zip";
    const std::vector<int> readersBefore = readerStatuses(archive, kind.password);
    const std::vector<std::string> before = memberLines(archive);
    const bool zip64Before = endsWithZip64Records(archive);
    writeBytes(dir / "FILE_ID.DIZ", descriptionBytes());

    const ProcessResult result = runPkzip({"-M", "A.ZIP", "FILE_ID.DIZ"}, {dir.path(), false});

    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_FALSE(fs::exists(dir / "FILE_ID.DIZ"));
    const std::vector<int> readersAfter = readerStatuses(archive, kind.password);
    EXPECT_EQ(readersAfter, readersBefore) << "unzip, python, 7z, bsdtar, libzip, Archive::Zip (0: read whole)";
    EXPECT_EQ(endsWithZip64Records(archive), zip64Before);
    EXPECT_EQ(readersAfter[1], 0) << "python's zipfile reads every kind";
    std::vector<std::string> kept;
    for (const std::string& line : before) {
      if (!namesTheDescription(line)) kept.push_back(line);
    }
    std::vector<std::string> after = memberLines(archive);
    ASSERT_EQ(after.size(), kept.size() + 1);
    EXPECT_TRUE(after.back().starts_with("FILE_ID.DIZ 8 ")) << after.back();
    after.pop_back();
    EXPECT_EQ(after, kept);
    EXPECT_EQ(runProgram({"python3", "-c", kPythonRead, archive.native(), "FILE_ID.DIZ"}).out,
              descriptionBytes());
  }
}

TEST(ArchiveKinds, TheAddedMemberKeepsTheFilesModeAndTimeAndAnEncryptedMemberStillOpens) {
  TempDir dir;
  writeBytes(dir / "secret.txt", "opaque\r\n");
  ASSERT_EQ(runProgram({"sh", "-c", "cd \"$0\" && zip -q -P pw a.zip secret.txt", dir.path().native()}).status, 0);
  writeBytes(dir / "FILE_ID.DIZ", descriptionBytes());
  fs::permissions(dir / "FILE_ID.DIZ", fs::perms(0640));
  // Set after the content is written, because writing would stamp the file with the current time.
  setMtime(dir / "FILE_ID.DIZ", kFileTime);

  ASSERT_EQ(runPkzip({"-M", "a.zip", "FILE_ID.DIZ"}, {dir.path(), false}).status, 0);

  EXPECT_EQ(runProgram({"unzip", "-P", "pw", "-p", (dir / "a.zip").native(), "secret.txt"}).out, "opaque\r\n");
  // No output for a wrong password shows that the member is still encrypted, and did not open
  // above merely because its protection was lost.
  EXPECT_EQ(runProgram({"unzip", "-P", "wrong", "-p", (dir / "a.zip").native(), "secret.txt"}).out, "");
  fs::create_directory(dir / "out");
  ASSERT_EQ(runProgram({"unzip", "-q", (dir / "a.zip").native(), "FILE_ID.DIZ", "-d", (dir / "out").native()}).status, 0);
  // 0640 differs from the 0644 a file gets under the common umask of 022, so a mode that was not
  // stored would show here.
  EXPECT_EQ(fs::status(dir / "out/FILE_ID.DIZ").permissions(), fs::perms(0640));
  EXPECT_EQ(fs::last_write_time(dir / "out/FILE_ID.DIZ"),
            fs::file_time_type::clock::from_sys(std::chrono::system_clock::from_time_t(kFileTime)));
}

// The new member's date as Python's zipfile reads it (the DOS fields) and
// the ids of its central record's extra fields.
constexpr const char* kDateAndExtraFields = R"(
import struct, sys, zipfile
i = zipfile.ZipFile(sys.argv[1]).getinfo('FILE_ID.DIZ')
ids, extra = [], i.extra
while len(extra) >= 4:
    ids.append('%04x' % struct.unpack('<H', extra[:2]))
    extra = extra[4 + struct.unpack('<H', extra[2:4])[0]:]
print('%04d-%02d-%02d %02d:%02d:%02d' % i.date_time, ' '.join(ids))
)";

// The Unix time field holds 32 bits: a FILE dated past 2106 gets the NTFS
// field in its place, and a date past what the DOS fields hold (2107) has
// their last moment there.
TEST(ArchiveKinds, AFileDatedPast2106ShowsItsDateInEveryReader) {
  for (const char* tool : {"7z", "python3", "unzip"}) {
    if (!onPath(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  struct Dated {
    std::time_t mtime;
    std::string unzip;     // unzip -l, from the NTFS field or the DOS fields
    std::string sevenZip;  // 7z l, from the NTFS field
    std::string python;    // the DOS fields, and the extra fields' ids
  };
  const Dated cases[] = {
      {4323283200, "2107-01-01 00:00", "2107-01-01 00:00:00", "2107-01-01 00:00:00 000a"},
      {7263493568, "2107-12-31 23:59", "2200-03-04 05:06:08", "2107-12-31 23:59:58 000a"},
      {kFileTime, "2021-06-15 12:34", "2021-06-15 12:34:56", "2021-06-15 12:34:56 5455"},
  };
  const std::vector<std::string> utc = {"TZ=UTC"};
  for (const Dated& dated : cases) {
    SCOPED_TRACE(dated.mtime);
    TempDir dir;
    writeBytes(dir / "FILE_ID.DIZ", descriptionBytes());
    setMtime(dir / "FILE_ID.DIZ", dated.mtime);
    const std::string archive = (dir / "a.zip").native();

    ASSERT_EQ(runPkzip({"-M", "a.zip", "FILE_ID.DIZ"}, {dir.path(), false, utc}).status, 0);

    const std::string unzipList = runProgram({"unzip", "-l", archive}, {{}, false, utc}).out;
    EXPECT_NE(unzipList.find(dated.unzip + "   FILE_ID.DIZ"), std::string::npos) << unzipList;
    const std::string sevenZipList = runProgram({"7z", "l", archive}, {{}, false, utc}).out;
    EXPECT_NE(sevenZipList.find(dated.sevenZip + " ....."), std::string::npos) << sevenZipList;
    EXPECT_EQ(runProgram({"python3", "-c", kDateAndExtraFields, archive}).out, dated.python + "\n");
  }
}

}  // namespace
}  // namespace okq::pkzip
