// The tail of a child's standard error: what is kept, however it arrives and
// however much of it there is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/stderr_tail.hh"

namespace okq {
namespace {

using Lines = std::vector<std::string>;

TEST(StderrTail, KeepsTheLastFourLinesAsText) {
  struct Case {
    const char* what;
    std::vector<std::string> pieces;
    Lines kept;
  };
  const std::string cut200(200, 'x');
  const Case cases[] = {
      {"one line in pieces", {"PKZIP: no ", "such dir", "ectory\n"}, {"PKZIP: no such directory"}},
      {"an unfinished last line counts", {"first\nsecond"}, {"first", "second"}},
      {"only the last four", {"1\n2\n3\n", "4\n5\n6\n"}, {"3", "4", "5", "6"}},
      {"blank lines do not push the reason out", {"reason\n\n  \n\r\n\n"}, {"reason"}},
      {"carriage returns dropped, controls shown as ?", {"a\r\nb\x1b[2Jc\x07\td\n"}, {"a", "b?[2Jc?\td"}},
      // U+009B (CSI) split between two reads, and a byte that is no UTF-8.
      {"C1 controls and stray bytes shown as ?", {"x\xc2", "\x9b" "1m\xff\n"}, {"x?1m?"}},
      {"a long line cut at 200 bytes and marked", {std::string(300, 'x') + "\nnext\n"}, {cut200 + "...", "next"}},
      {"exactly 200 bytes is not cut", {cut200 + "\n"}, {cut200}},
      // 199 ASCII bytes then a two-byte character: the character does not fit whole and goes.
      {"a cut never splits a character", {std::string(199, 'y') + "\xc3\xa9zz\n"}, {std::string(199, 'y') + "..."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StderrTail tail;
    for (const std::string& piece : c.pieces) tail.push(piece);
    EXPECT_EQ(tail.lines(), c.kept);
  }
}

TEST(StderrTail, AMegabyteInOneLineOrManyStaysWithinItsBound) {
  StderrTail oneLine, manyLines;
  const std::string chunk(4096, 'z');
  std::string lines;
  for (int i = 0; i < 100; ++i) lines += std::string(99, 'a' + i % 26) + "\n";
  for (int i = 0; i < 256; ++i) {
    oneLine.push(chunk);
    manyLines.push(lines);
  }
  oneLine.push("\n");
  EXPECT_EQ(oneLine.lines(), Lines{std::string(200, 'z') + "..."});
  const Lines kept = manyLines.lines();
  ASSERT_EQ(kept.size(), StderrTail::kKeptLines);
  EXPECT_EQ(kept.back(), std::string(99, 'a' + 99 % 26));
  size_t bytes = 0;
  for (const std::string& line : kept) bytes += line.size();
  EXPECT_LE(bytes, StderrTail::kKeptLines * (StderrTail::kKeptLineBytes + StderrTail::kCutMark.size()));
}

}  // namespace
}  // namespace okq
