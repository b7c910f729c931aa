// The safe replace on the real Win32 calls (run under wine by the test run):
// the name holds what it held until the one move, each failure leaves it so
// with nothing beside it, and the record lets the console control handler's
// thread remove the unfinished file.
#include "safe_replace/safe_replace.hh"

#include <windows.h>

#include <gtest/gtest.h>

#include <cwctype>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "windows/scratch_directory.hh"

namespace okq::safe_replace {
namespace {

namespace fs = std::filesystem;
using Over = ReplacementFile::Over;

using testkit::readFile;
using testkit::writeFile;

class SafeReplaceWindows : public okq::testkit::ScratchDirectoryTest {
 protected:
  SafeReplaceWindows() : ScratchDirectoryTest("okq_replace_") {}

  // The full path under the scratch directory, so these tests do not depend on the current
  // directory.
  std::wstring at(const std::string& name) const { return (dir_ / name).wstring(); }

  // Without a record the file is known only to its own object; the two record tests pass one,
  // which must outlive the file because only its pointer is kept here.
  static ReplacementFile::Options options(UnfinishedRecord* record = nullptr) {
    ReplacementFile::Options made;
    made.mark = ".test-new-";
    made.record = record;
    return made;
  }
};

TEST_F(SafeReplaceWindows, TheWrittenFileReplacesTheNameInOneMoveAndNothingStaysBeside) {
  writeFile(dir_ / "FILE_ID.DIZ", "old\r\n");
  ReplacementFile file;
  ASSERT_EQ(file.create(at("FILE_ID.DIZ"), options()), static_cast<DWORD>(ERROR_SUCCESS));
  const std::wstring made = fs::path(file.path()).filename().wstring();
  // The new name is the old one, the mark and six more characters: 11 + 10 + 6 = 27 here.
  ASSERT_EQ(made.size(), std::wstring(L"FILE_ID.DIZ.test-new-").size() + 6);
  EXPECT_EQ(made.rfind(L"FILE_ID.DIZ.test-new-", 0), 0u);
  for (const wchar_t c : made.substr(made.size() - 6)) EXPECT_TRUE(std::iswalnum(c));
  // The old file and the new one: the new file is made in the same directory as the name it will
  // replace.
  EXPECT_EQ(names().size(), 2u);

  ASSERT_EQ(file.writeAll("new\r\n"), static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_EQ(file.sync(), static_cast<DWORD>(ERROR_SUCCESS));
  // The new content is already written and synced under its own name, so a reader of the old name
  // still gets the whole old file.
  EXPECT_EQ(readFile(dir_ / "FILE_ID.DIZ"), "old\r\n") << "replaced before the move";
  ASSERT_EQ(file.putInPlace(Over::kAnything), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(readFile(dir_ / "FILE_ID.DIZ"), "new\r\n");
  EXPECT_EQ(names(), std::vector<std::string>{"FILE_ID.DIZ"});
}

TEST_F(SafeReplaceWindows, EveryFailureLeavesTheNameAsItWasAndNoNewFile) {
  struct Case {
    const char* what;
    std::string name;
    Over over;
    std::function<void()> lastCheck;
    bool createFails;
    bool throws;
  };
  // One case stops at create and the other three get as far as putInPlace. TAKEN is refused under
  // kNothing because it exists, and under kAnything only because the last check throws.
  const Case cases[] = {
      {"a folder that does not exist", "MISSING\\A", Over::kAnything, nullptr, true, false},
      {"a name to be new that appeared", "TAKEN", Over::kNothing, nullptr, false, false},
      {"a folder at the name", "SUB", Over::kAnything, nullptr, false, false},
      {"a last check that fails", "TAKEN", Over::kAnything, [] { throw std::runtime_error("changed"); }, false,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set up afresh for each case; create_directory merely returns false when SUB is already there
    // from the case before.
    writeFile(dir_ / "TAKEN", "taken\r\n");
    fs::create_directory(dir_ / "SUB");
    writeFile(dir_ / "SUB" / "inside", "x");
    {
      // The inner scope destroys the file before the directory is listed, so cleanup by the
      // destructor counts too.
      ReplacementFile file;
      const DWORD created = file.create(at(c.name), options());
      if (c.createFails) {
        EXPECT_EQ(created, static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
        EXPECT_FALSE(file.isOpen());
      } else {
        ASSERT_EQ(created, static_cast<DWORD>(ERROR_SUCCESS));
        ASSERT_EQ(file.writeAll("replacement"), static_cast<DWORD>(ERROR_SUCCESS));
        ASSERT_EQ(file.sync(), static_cast<DWORD>(ERROR_SUCCESS));
        if (c.throws) {
          EXPECT_THROW(file.putInPlace(c.over, c.lastCheck), std::runtime_error);
        } else {
          // Any error will do, since a taken name and a folder at the name need not give the same
          // code.
          EXPECT_NE(file.putInPlace(c.over, c.lastCheck), static_cast<DWORD>(ERROR_SUCCESS));
        }
      }
    }
    EXPECT_EQ(readFile(dir_ / "TAKEN"), "taken\r\n");
    EXPECT_EQ(names(), (std::vector<std::string>{"SUB", "TAKEN"}));
  }
}

// The console control handler runs on a thread of its own: a file still
// open there is deleted once its handle closes.
TEST_F(SafeReplaceWindows, TheRecordRemovesTheUnfinishedFileFromAnotherThread) {
  UnfinishedRecord record;
  ReplacementFile::Options made = options(&record);
  made.extraAccess = DELETE;
  // Without delete sharing, Windows would refuse a second open for deleting while this handle is
  // open.
  made.share = FILE_SHARE_DELETE;
  {
    ReplacementFile file;
    ASSERT_EQ(file.create(at("A"), made), static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_EQ(file.writeAll("half"), static_cast<DWORD>(ERROR_SUCCESS));
    // Starts as true, so the false expected below can only come from the thread's call.
    bool placed = true;
    // Joined at once: the removal is asked for while the file is still open and unplaced, and the
    // result can be read without a race.
    std::thread([&] { placed = record.removeUnlessPlaced(); }).join();
    EXPECT_FALSE(placed);
  }
  // Checked only after the scope has closed the handle, since a file deleted while open can stay
  // listed until then.
  EXPECT_TRUE(names().empty());
}

TEST_F(SafeReplaceWindows, AFilePutInPlaceIsNeverRemovedThroughTheRecord) {
  UnfinishedRecord record;
  ReplacementFile file;
  ASSERT_EQ(file.create(at("A"), options(&record)), static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_EQ(file.writeAll("whole"), static_cast<DWORD>(ERROR_SUCCESS));
  // Nothing is called A yet, so kNothing lets the move through, unlike the TAKEN case above.
  ASSERT_EQ(file.putInPlace(Over::kNothing), static_cast<DWORD>(ERROR_SUCCESS));
  // True means the file was already placed; the file object is still alive here, so the record
  // itself must know of the move.
  EXPECT_TRUE(record.removeUnlessPlaced());
  EXPECT_EQ(readFile(dir_ / "A"), "whole");
  EXPECT_EQ(names(), std::vector<std::string>{"A"});
}

}  // namespace
}  // namespace okq::safe_replace
