// The member the archiver adds, deflated as a stream: whether its headers
// carry zip64 sizes is decided from the file's size before a byte is
// deflated, so that the local header written first keeps its length when
// it is written again with the sizes; a member with zip64 sizes, deflated
// in several pieces, reads back in unzip and Python's zipfile.
#include "pkzip/zip_member.hh"

#include <gtest/gtest.h>

#include "pkzip/pkzip_support.hh"
#include "pkzip/zip_directory.hh"

namespace okq::pkzip {
namespace {

using namespace testkit;

// Deflates `bytes` into a member for a file said to be `expectedSize` long.
NewMember deflated(const std::string& bytes, std::uint64_t expectedSize, std::string& data) {
  NewMember member = newMember("BIG.DAT", expectedSize, 0100644, kFileTime);
  std::size_t at = 0;
  deflateMember(
      member, zlibDeflater(),
      [&](char* out, std::size_t length) {
        const std::size_t count = std::min(length, bytes.size() - at);
        bytes.copy(out, count, at);
        at += count;
        return count;
      },
      [&](std::string_view piece) { data += piece; });
  return member;
}

TEST(ZipMember, SizesThatDeflateCouldCarryPast4GiBGetZip64FieldsDecidedBeforehand) {
  const std::pair<std::uint64_t, bool> cases[] = {
      {0, false},
      {4'000'000'000u, false},
      {4'290'000'000u, false},  // incompressible data grows by about 0.03 %
      {4'294'000'000u, true},
      {0xFFFFFFFFu, true},
      {5ull << 30, true},
  };
  for (const auto& [size, zip64] : cases) {
    SCOPED_TRACE(size);
    const NewMember before = newMember("BIG.DAT", size, 0100644, kFileTime);
    EXPECT_EQ(before.zip64Sizes, zip64);
    std::string data;
    const NewMember after = deflated(std::string(3000, 'x'), size, data);
    EXPECT_EQ(localHeader(after).size(), localHeader(before).size());
  }
}

TEST(ZipMember, AMemberWithZip64SizesReadsBackInUnzipAndPython) {
  for (const char* tool : {"python3", "unzip"}) {
    if (!onPath(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  std::string bytes;
  for (int i = 0; i < 60000; ++i) bytes += "line " + std::to_string(i * 7919 % 1000) + "\n";
  std::string data;
  const NewMember member = deflated(bytes, 0xFFFFFFFFu, data);
  ASSERT_TRUE(member.zip64Sizes);
  EXPECT_EQ(member.size, bytes.size());
  EXPECT_EQ(member.compressedSize, data.size());
  EXPECT_LT(data.size(), bytes.size() / 2);

  const std::string records = centralRecord(member);
  const std::string local = localHeader(member);
  TempDir dir;
  writeBytes(dir / "a.zip", local + data + records + endRecords(1, local.size() + data.size(), records.size(), ""));

  const ProcessResult tested = runProgram({"unzip", "-tqq", (dir / "a.zip").native()});
  EXPECT_EQ(tested.status, 0) << tested.out << tested.err;
  EXPECT_EQ(runProgram({"unzip", "-p", (dir / "a.zip").native(), "BIG.DAT"}).out, bytes);
  const ProcessResult python = runProgram(
      {"python3", "-c", "import sys, zipfile; sys.stdout.write(zipfile.ZipFile(sys.argv[1]).read('BIG.DAT').decode())",
       (dir / "a.zip").native()});
  EXPECT_EQ(python.out, bytes) << python.err;
}

}  // namespace
}  // namespace okq::pkzip
