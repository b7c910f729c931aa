// The archiver called within this process: what the program prints goes to
// the caller's sinks, its status comes back, and it sets no signal handler;
// a host's own compressor of whole inputs, with the archiver's own CRC-32,
// makes members that other readers take.
#include "pkzip/pkzip_run.hh"

#include <signal.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>

#include "pkzip/deflater.hh"
#include "pkzip/pkzip_support.hh"

namespace okq::pkzip {
namespace {

using namespace testkit;

// What a browser's CompressionStream("deflate-raw") gives: one whole raw
// deflate stream. Made here with zlib, which the tests may use.
std::string rawDeflate(std::string_view input) {
  // Zeroed fields leave zalloc and zfree null, which makes zlib use its own allocator.
  z_stream stream{};
  // Negative window bits ask for raw deflate, without zlib's header and trailing checksum; a zip
  // member holds its data in this form.
  if (deflateInit2(&stream, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::bad_alloc();
  // deflateBound needs the initialised stream. It gives the worst-case size for these settings, so
  // the single Z_FINISH call below has room to end the stream.
  std::string output(deflateBound(&stream, input.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  stream.avail_in = static_cast<uInt>(input.size());
  stream.next_out = reinterpret_cast<Bytef*>(output.data());
  stream.avail_out = static_cast<uInt>(output.size());
  const int result = deflate(&stream, Z_FINISH);
  output.resize(stream.total_out);
  deflateEnd(&stream);
  // Checked after deflateEnd, so that the throw does not leak zlib's state.
  if (result != Z_STREAM_END) throw std::runtime_error("deflate failed");
  return output;
}

// The standard fixes mt19937's sequence, so a seed gives the same bytes in each run. About one
// draw in seven leads to an arbitrary byte, the rest to a, b or c, so the data shrinks under
// deflate without being trivial. After a draw of 14 the next draw's low byte is taken whole; after
// 15, a next draw of 5 gives 'c', as 5 % 3 is 2.
std::string randomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random() % 7 == 0 ? random() : 'a' + random() % 3);
  return bytes;
}

TEST(PkzipCrc, IsTheZipCrc32AsZlibCountsIt) {
  EXPECT_EQ(crc32Of(0, "123456789"), 0xCBF43926u);  // the check value of the CRC-32 of zip
  EXPECT_EQ(crc32Of(0, ""), 0u);
  const std::string bytes = randomBytes(100000, 7);
  const auto zlibCrc = [](std::uint32_t crc, std::string_view piece) {
    return static_cast<std::uint32_t>(crc32_z(crc, reinterpret_cast<const Bytef*>(piece.data()), piece.size()));
  };
  EXPECT_EQ(crc32Of(0, bytes), zlibCrc(0, bytes));
  // Continued from an earlier piece, as a file read in parts.
  EXPECT_EQ(crc32Of(crc32Of(0, bytes.substr(0, 333)), bytes.substr(333)), zlibCrc(0, bytes));
}

class PkzipInProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    writeBytes(dir / "FILE_ID.DIZ", descriptionBytes());
    place.out = [this](std::string_view text) {
      out += text;
      // Zero reports a write that worked; an errno value instead, such as EPIPE, makes the run
      // fail.
      return 0;
    };
    place.err = [this](std::string_view line) { err += line; };
    place.deflater = &zlibDeflater();
  }

  int run(const std::vector<std::string>& args) {
    const CurrentDirectory inDir(dir.path());
    return pkzipMain(args, place);
  }

  TempDir dir;
  RunPlace place;
  std::string out;
  std::string err;
};

TEST_F(PkzipInProcess, AMoveSaysWhatTheProgramSaysAndSetsNoSignalHandler) {
  writeArchive(dir / "TOOLS.ZIP", {{"TOOL.EXE", "MZ tool", ZIP_CM_DEFLATE, kFileTime, {}}});
  bool called = false;
  place.beforeWriting = [&] { called = true; };
  EXPECT_EQ(run({"-M", "TOOLS.ZIP", "FILE_ID.DIZ"}), 0) << err;
  EXPECT_TRUE(called);
  // The percentage is copied from the output itself, so the test does not depend on how well the
  // compressor does. With "(12%)" the copy starts after the bracket and takes 3 - 1 = 2
  // characters.
  EXPECT_EQ(out, "Updating: TOOLS.ZIP\n  Adding: FILE_ID.DIZ  Deflating (" +
                     out.substr(out.find('(') + 1, out.find('%') - out.find('(') - 1) + "%), done.\n");
  EXPECT_EQ(err, "");
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction now {};
    // A null new action only queries the current one. The test process must have started with
    // default actions, since an ignored signal stays ignored across exec.
    ASSERT_EQ(sigaction(signal, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_DFL) << signal;
  }
  const std::vector<Member> members = readArchive(dir / "TOOLS.ZIP");
  // The member already in the archive keeps its place, and the added one follows it at index 1.
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[1].bytes, descriptionBytes());
  EXPECT_FALSE(fs::exists(dir / "FILE_ID.DIZ"));
}

TEST_F(PkzipInProcess, RefusalsAndUsageComeBackAsTheProgramsStatusAndLine) {
  writeBytes(dir / "NOT.ZIP", "not an archive");
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  const Case cases[] = {
      {{"-X", "TOOLS.ZIP", "FILE_ID.DIZ"}, 2, "usage: PKZIP -M ARCHIVE FILE..."},
      {{"-M", "NOT.ZIP", "FILE_ID.DIZ"}, 1, "NOT.ZIP is not a zip archive PKZIP can update"},
      {{"-M", "TOOLS.ZIP", "MISSING"}, 1, "cannot read MISSING"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1] + " " + c.args[2]);
    // The sinks append, so text from the case before would otherwise spoil these checks.
    out.clear();
    err.clear();
    EXPECT_EQ(run(c.args), c.status);
    EXPECT_TRUE(err.starts_with("PKZIP: ")) << err;
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    EXPECT_TRUE(err.ends_with("\n")) << err;
    // The first newline must also be the last character. With an empty err both sides would be
    // npos and agree, so it is the prefix check above that catches a missing message.
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
    EXPECT_EQ(out, "");
  }
  // A refused move must leave the archive and the source file as they were, and must not create
  // the archive it named.
  EXPECT_EQ(readBytes(dir / "NOT.ZIP"), "not an archive");
  EXPECT_EQ(readBytes(dir / "FILE_ID.DIZ"), descriptionBytes());
  EXPECT_FALSE(fs::exists(dir / "TOOLS.ZIP"));
}

TEST_F(PkzipInProcess, AStandardOutputThatCannotBeWrittenStopsTheJobBeforeItBegins) {
  // Each write fails, so the first message already ends the run, before an archive is made or the
  // source removed.
  place.out = [](std::string_view) { return EPIPE; };
  EXPECT_EQ(run({"-M", "NEW.ZIP", "FILE_ID.DIZ"}), 1);
  EXPECT_TRUE(err.starts_with("PKZIP: cannot write to standard output")) << err;
  EXPECT_FALSE(fs::exists(dir / "NEW.ZIP"));
  EXPECT_EQ(readBytes(dir / "FILE_ID.DIZ"), descriptionBytes());
}

// A host's compressor of whole inputs in place of zlib's pieces: the member
// reads back byte for byte in libzip and in unzip, its CRC checked by both.
TEST_F(PkzipInProcess, AWholeInputCompressorMakesMembersOtherReadersTake) {
  const std::string big = randomBytes(700000, 3);
  writeBytes(dir / "BIG.DAT", big);
  writeBytes(dir / "EMPTY", "");
  int calls = 0;
  // Declared before the run and kept on the stack through it, because place holds only its
  // address.
  const WholeInputDeflater whole([&](std::string_view input) {
    ++calls;
    return rawDeflate(input);
  });
  place.deflater = &whole;
  ASSERT_EQ(run({"-M", "NEW.ZIP", "FILE_ID.DIZ", "BIG.DAT", "EMPTY"}), 0) << err;
  // The empty file counts too: it still needs a deflate stream of its own.
  EXPECT_EQ(calls, 3) << "one call for each whole file";
  const std::vector<Member> members = readArchive(dir / "NEW.ZIP");
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members[0].bytes, descriptionBytes());
  EXPECT_EQ(members[1].bytes, big);
  EXPECT_EQ(members[2].bytes, "");
  // Placed last, so that the checks above have run even where the test is then reported as
  // skipped.
  if (!onPath("unzip")) GTEST_SKIP() << "unzip is not installed";
  const ProcessResult test = runProgram({"unzip", "-t", (dir / "NEW.ZIP").native()});
  EXPECT_EQ(test.status, 0) << test.out << test.err;
}

}  // namespace
}  // namespace okq::pkzip
