// The safe replace on Linux: the name holds what it held until the one
// rename, each failure leaves it so with nothing beside it, names go through
// the directory's descriptor, and the record lets a handler remove the
// unfinished file.
#include "safe_replace/safe_replace.hh"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "temp_dir.hh"

namespace okq::safe_replace {
namespace {

namespace fs = std::filesystem;
using okq::testkit::readFile;
using okq::testkit::TempDir;
using Over = ReplacementFile::Over;

void writeFile(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

class SafeReplace : public ::testing::Test {
 protected:
  SafeReplace() : directory_(open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {}
  ~SafeReplace() override { close(directory_); }

  ReplacementFile::Options options(UnfinishedRecord* record = nullptr) {
    ReplacementFile::Options made;
    made.mark = ".test-new-";
    made.mode = 0644;
    made.record = record;
    return made;
  }

  TempDir dir{"okq-safe-replace"};
  int directory_;
};

TEST_F(SafeReplace, TheWrittenFileReplacesTheNameInOneStepAndNothingStaysBeside) {
  writeFile(dir.path() / "FILE_ID.DIZ", "old\r\n");
  ReplacementFile file;
  ASSERT_EQ(file.create(directory_, "FILE_ID.DIZ", options()), 0);
  // The caller's mark, then six letters or digits.
  const std::string made = file.newName();
  ASSERT_EQ(made.size(), std::string("FILE_ID.DIZ.test-new-").size() + 6) << made;
  EXPECT_TRUE(made.starts_with("FILE_ID.DIZ.test-new-")) << made;
  for (const char c : made.substr(made.size() - 6)) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << made;
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"FILE_ID.DIZ", made}));

  ASSERT_EQ(file.writeAll("new\r\n"), 0);
  ASSERT_EQ(file.sync(), 0);
  EXPECT_EQ(readFile(dir.path() / "FILE_ID.DIZ"), "old\r\n") << "replaced before the rename";
  ASSERT_EQ(file.putInPlace(Over::kAnything), 0);
  EXPECT_EQ(readFile(dir.path() / "FILE_ID.DIZ"), "new\r\n");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"FILE_ID.DIZ"});
}

TEST_F(SafeReplace, TwoNewFilesBesideOneNameTakeNamesOfTheirOwn) {
  ReplacementFile first;
  ReplacementFile second;
  ASSERT_EQ(first.create(directory_, "A", options()), 0);
  ASSERT_EQ(second.create(directory_, "A", options()), 0);
  EXPECT_NE(first.newName(), second.newName());
}

// Each failure: the error, the name as it was, and no new file left once the
// replacement is gone.
TEST_F(SafeReplace, EveryFailureLeavesTheNameAsItWasAndNoNewFile) {
  struct Case {
    const char* what;
    std::string name;
    std::function<void(const ReplacementFile&)> meanwhile;  // between the writing and the placing
    Over over;
    int error;
    bool createFails;
  };
  const Case cases[] = {
      {"a name too long for the new file's", std::string(250, 'N'), nullptr, Over::kAnything, ENAMETOOLONG, true},
      {"a name to be new that appeared", "TAKEN", nullptr, Over::kNothing, EEXIST, false},
      {"a directory at the name", "SUB", nullptr, Over::kAnything, EISDIR, false},
      {"the new file removed by someone else",
       "TAKEN", [&](const ReplacementFile& file) { fs::remove(dir.path() / file.newName()); }, Over::kAnything,
       ENOENT, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(dir.path() / "TAKEN", "taken\r\n");
    fs::create_directory(dir.path() / "SUB");
    writeFile(dir.path() / "SUB" / "inside", "x");
    {
      ReplacementFile file;
      const int created = file.create(directory_, c.name, options());
      if (c.createFails) {
        EXPECT_EQ(created, c.error);
        EXPECT_FALSE(file.isOpen());
      } else {
        ASSERT_EQ(created, 0);
        ASSERT_EQ(file.writeAll("replacement"), 0);
        ASSERT_EQ(file.sync(), 0);
        if (c.meanwhile) c.meanwhile(file);
        EXPECT_EQ(file.putInPlace(c.over), c.error);
      }
    }
    EXPECT_EQ(readFile(dir.path() / "TAKEN"), "taken\r\n");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"SUB", "TAKEN"}));
  }
}

TEST_F(SafeReplace, ACreateInADirectoryThatIsGoneFailsWithItsError) {
  fs::create_directory(dir.path() / "gone");
  const int gone = open((dir.path() / "gone").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  fs::remove(dir.path() / "gone");
  ReplacementFile file;
  EXPECT_EQ(file.create(gone, "A", options()), ENOENT);
  close(gone);
}

TEST_F(SafeReplace, AFailedLastCheckPutsNothingInPlace) {
  writeFile(dir.path() / "A", "kept");
  {
    ReplacementFile file;
    ASSERT_EQ(file.create(directory_, "A", options()), 0);
    ASSERT_EQ(file.writeAll("lost"), 0);
    EXPECT_THROW(file.putInPlace(Over::kAnything, [] { throw std::runtime_error("changed meanwhile"); }),
                 std::runtime_error);
    EXPECT_EQ(readFile(dir.path() / "A"), "kept");
  }
  EXPECT_EQ(dir.names(), std::vector<std::string>{"A"});
}

// A directory renamed away, and another put at its path, after the new
// file was made: the file still goes where it was made.
TEST_F(SafeReplace, NamesGoThroughTheDirectoryAsItWasOpened) {
  fs::create_directory(dir.path() / "work");
  const int work = open((dir.path() / "work").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ReplacementFile file;
  ASSERT_EQ(file.create(work, "A", options()), 0);
  close(work);  // the replacement keeps a descriptor of its own
  fs::rename(dir.path() / "work", dir.path() / "moved");
  fs::create_directory(dir.path() / "work");
  ASSERT_EQ(file.writeAll("here"), 0);
  ASSERT_EQ(file.putInPlace(Over::kNothing), 0);
  EXPECT_EQ(readFile(dir.path() / "moved" / "A"), "here");
  EXPECT_TRUE(fs::is_empty(dir.path() / "work"));
}

TEST_F(SafeReplace, TheModeIsTheCallersWithTheUmaskApplied) {
  const mode_t before = umask(022);
  ReplacementFile file;
  ReplacementFile::Options made = options();
  made.mode = 0666;
  ASSERT_EQ(file.create(directory_, "A", made), 0);
  umask(before);
  struct stat info {};
  ASSERT_EQ(fstat(file.fd(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST_F(SafeReplace, TheRecordRemovesTheUnfinishedFileButNeverOnePutInPlace) {
  UnfinishedRecord record;
  {
    ReplacementFile file;
    ASSERT_EQ(file.create(directory_, "A", options(&record)), 0);
    EXPECT_FALSE(record.removeUnlessPlaced());
    EXPECT_TRUE(dir.names().empty()) << "the unfinished file stays";
    // Its own removal then finds nothing of anyone's to remove.
    writeFile(dir.path() / "B", "someone's");
  }
  EXPECT_EQ(dir.names(), std::vector<std::string>{"B"});

  ReplacementFile file;
  ASSERT_EQ(file.create(directory_, "A", options(&record)), 0);
  ASSERT_EQ(file.writeAll("whole"), 0);
  ASSERT_EQ(file.putInPlace(Over::kNothing), 0);
  EXPECT_TRUE(record.removeUnlessPlaced()) << "the job is done";
  EXPECT_EQ(readFile(dir.path() / "A"), "whole");
}

// What a program's stop signal does: its handler reads the record, removes
// the file and ends the process, which never reaches a destructor.
UnfinishedRecord* handlersRecord = nullptr;
void onTerm(int signal) {
  if (!handlersRecord->removeUnlessPlaced()) _exit(128 + signal);
}

TEST_F(SafeReplace, ASignalsHandlerRemovesTheUnfinishedFileThroughTheRecord) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    static UnfinishedRecord record{SIGTERM};
    handlersRecord = &record;
    std::signal(SIGTERM, onTerm);
    ReplacementFile file;
    if (file.create(directory_, "A", options(&record)) != 0 || file.writeAll("half") != 0) _exit(1);
    raise(SIGTERM);
    _exit(2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
  EXPECT_TRUE(dir.names().empty());
}

}  // namespace
}  // namespace okq::safe_replace
