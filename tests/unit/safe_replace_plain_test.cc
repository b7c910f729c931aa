// The plain form of the safe replace (a file system in memory): the same
// promises as on Linux, with paths and plain calls.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "temp_dir.hh"
#include "safe_replace/safe_replace.hh"

namespace okq::safe_replace {
namespace {

using okq::testkit::readFile;
using Over = ReplacementFile::Over;

class SafeReplacePlain : public ::testing::Test {
 protected:
  std::string at(const std::string& name) const { return (dir.path() / name).string(); }
  // A null record leaves the file without one; only the test of the record passes its own.
  static ReplacementFile::Options options(UnfinishedRecord* record = nullptr) {
    ReplacementFile::Options made;
    made.mark = ".test-new-";
    made.mode = 0644;
    made.record = record;
    return made;
  }
  // GoogleTest builds a new fixture for each test, so names() lists only what that test left
  // behind.
  okq::testkit::TempDir dir{"okq-safe-replace-plain"};
};

TEST_F(SafeReplacePlain, TheWrittenFileReplacesTheNameAndNothingStaysBeside) {
  std::ofstream(at("A"), std::ios::binary) << "old";
  ReplacementFile file;
  ASSERT_EQ(file.create(AT_FDCWD, at("A"), options()), 0);
  EXPECT_TRUE(file.newName().starts_with(at("A.test-new-"))) << file.newName();
  ASSERT_EQ(file.writeAll("new"), 0);
  ASSERT_EQ(file.sync(), 0);
  // The written and synced bytes are still in the new file alone: the name reads "old" until
  // putInPlace.
  EXPECT_EQ(readFile(at("A")), "old");
  ASSERT_EQ(file.putInPlace(Over::kAnything), 0);
  EXPECT_EQ(readFile(at("A")), "new");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"A"});
}

TEST_F(SafeReplacePlain, EveryFailureLeavesTheNameAsItWasAndNoNewFile) {
  std::ofstream(at("A"), std::ios::binary) << "kept";
  {
    ReplacementFile file;
    EXPECT_EQ(file.create(AT_FDCWD, at("missing/A"), options()), ENOENT);
    // A real descriptor of the directory that holds A, so the EINVAL is about using a descriptor
    // at all, not about a bad one.
    const int directory = open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    EXPECT_EQ(file.create(directory, "A", options()), EINVAL) << "a plain file system has no directory descriptors";
    close(directory);
  }
  {
    // The block ends the file's life before the directory is checked below, so its destructor has
    // run by then.
    ReplacementFile file;
    ASSERT_EQ(file.create(AT_FDCWD, at("A"), options()), 0);
    ASSERT_EQ(file.writeAll("lost"), 0);
    EXPECT_EQ(file.putInPlace(Over::kNothing), EEXIST);
    // The refusal above leaves the file open to a second try. Here kAnything would allow replacing
    // A, but the callback throws first, and its exception reaches the caller.
    EXPECT_THROW(file.putInPlace(Over::kAnything, [] { throw std::runtime_error("changed"); }), std::runtime_error);
  }
  EXPECT_EQ(readFile(at("A")), "kept");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"A"});
}

TEST_F(SafeReplacePlain, TheRecordRemovesTheUnfinishedFileButNeverOnePutInPlace) {
  UnfinishedRecord record;
  ReplacementFile file;
  ASSERT_EQ(file.create(AT_FDCWD, at("A"), options(&record)), 0);
  // False means the file was not in place; its name is gone although the ReplacementFile still
  // lives.
  EXPECT_FALSE(record.removeUnlessPlaced());
  EXPECT_TRUE(dir.names().empty());
  ASSERT_EQ(file.create(AT_FDCWD, at("A"), options(&record)), 0);
  // The first round left no A, so kNothing succeeds here where it gave EEXIST over an existing
  // file.
  ASSERT_EQ(file.putInPlace(Over::kNothing), 0);
  EXPECT_TRUE(record.removeUnlessPlaced());
  EXPECT_EQ(dir.names(), std::vector<std::string>{"A"});
}

}  // namespace
}  // namespace okq::safe_replace
