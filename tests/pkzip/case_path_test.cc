// Finding the archive as a user of a case-blind DOS file system means it:
// an upper-cased path finds the mixed-case directories and file on disk.
#include "pkzip/case_path.hh"

#include <gtest/gtest.h>

#include "pkzip/pkzip_support.hh"
#include "pkzip/refusal.hh"

namespace okq::pkzip {
namespace {

namespace fs = std::filesystem;
using testkit::TempDir;
using testkit::writeBytes;

class CasePath : public ::testing::Test {
 protected:
  // The dot in Data.d shows that only the last component's dot counts as an extension, and
  // Both.zip beside BOTH.ZIP gives two names that differ in case alone.
  void SetUp() override {
    fs::create_directories(dir / "Home/Me/Notes");
    fs::create_directories(dir / "Data.d");
    writeBytes(dir / "Home/Me/tools.zip", "zip");
    writeBytes(dir / "Home/Me/Both.zip", "zip");
    writeBytes(dir / "Home/Me/BOTH.ZIP", "zip");
    writeBytes(dir / "Home/Me/readme", "no extension");
  }

  // Joined as text, so backslashes, doubled slashes and a trailing slash reach findArchive as
  // typed.
  std::string typed(const std::string& relative) const {
    return dir.path().native() + "/" + relative;
  }

  TempDir dir;
};

TEST_F(CasePath, FindsEachComponentIgnoringCaseAndAddsZipToANameWithoutExtension) {
  // Parts that exist take the spelling on disk, and a last part that does not keeps the typed one:
  // HOME/ME/NEW gives Home/Me/NEW.ZIP with exists false. Backslashes separate like slashes, and .
  // and .. stay in the path. A dot at the very end, as in NEW., is enough to keep .ZIP off.
  const struct {
    std::string typed;
    std::string found;
    bool exists;
  } cases[] = {
      {"HOME/ME/TOOLS.ZIP", "Home/Me/tools.zip", true},
      {"HOME/ME/TOOLS", "Home/Me/tools.zip", true},
      {"Home/Me/tools.zip", "Home/Me/tools.zip", true},
      {"HOME\\ME\\TOOLS.ZIP", "Home/Me/tools.zip", true},
      {"HOME//ME/./NOTES/../TOOLS.ZIP", "Home/Me/./Notes/../tools.zip", true},
      // A name spelled exactly is that file, even where another differs only in case.
      {"HOME/ME/BOTH.ZIP", "Home/Me/BOTH.ZIP", true},
      // Without a dot the name is an archive's, not the file of that name.
      {"HOME/ME/README", "Home/Me/README.ZIP", false},
      {"HOME/ME/NEW", "Home/Me/NEW.ZIP", false},
      {"HOME/ME/NEW.ARC", "Home/Me/NEW.ARC", false},
      {"HOME/ME/NEW.", "Home/Me/NEW.", false},
      {"DATA.D/NEW", "Data.d/NEW.ZIP", false},
      {"HOME/ME/-X", "Home/Me/-X.ZIP", false},
  };
  for (const auto& c : cases) {
    const ArchivePath found = findArchive(typed(c.typed));
    EXPECT_EQ(found.path, dir / c.found) << c.typed;
    EXPECT_EQ(found.exists, c.exists) << c.typed;
  }
}

TEST_F(CasePath, FindsAWhollyUpperCasedAbsolutePath) {
  std::string upper = (dir / "Home/Me/tools.zip").native();
  // This upper-cases the temporary directory's own path too, so the search has to match from the
  // root down. toupper is undefined for negative values, hence the cast to unsigned char.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const ArchivePath found = findArchive(upper);
  EXPECT_EQ(found.path, dir / "Home/Me/tools.zip");
  EXPECT_TRUE(found.exists);
}

TEST_F(CasePath, RefusesWhatHasNoSingleMeaning) {
  fs::create_directories(dir / "Docs");
  fs::create_directories(dir / "docs");
  const struct {
    std::string typed;
    std::string reason;
  } cases[] = {
      {typed("HOME/ME/both.zip"), "BOTH.ZIP and Both.zip in " + (dir / "Home/Me").native() +
                                      " both match it ignoring letter case"},
      {typed("DOCS/NEW.ZIP"), "Docs and docs in"},
      {typed("HOME/YOU/NEW.ZIP"), "no directory YOU in " + (dir / "Home").native()},
      {typed("HOME/ME/TOOLS.ZIP/NEW.ZIP"), "Not a directory"},
      {typed("HOME/ME/"), "names a directory"},
      {typed("HOME/ME/.."), "names a directory"},
      {"C:\\FILES\\TOOLS.ZIP",
       "C:\\FILES\\TOOLS.ZIP has a drive letter, but archive names here are Linux paths and C: "
       "names nothing; give it without the drive, as FILES\\TOOLS.ZIP (in the current directory)"},
      {"c:TOOLS", "give it without the drive, as TOOLS (in the current directory)"},
      {"C:/\\TOOLS", "give it without the drive, as TOOLS (in the current directory)"},
      {"c:", "give it without the drive"},
  };
  for (const auto& c : cases) {
    try {
      const ArchivePath found = findArchive(c.typed);
      // Not fatal, so the remaining cases still run.
      ADD_FAILURE() << c.typed << " found " << found.path;
    } catch (const Refusal& error) {
      EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos)
          << c.typed << ": " << error.what();
    }
  }
}

}  // namespace
}  // namespace okq::pkzip
