// The command line okquill builds: the option first, then whatever archive
// name the user typed, dashes and all, then the files.
#include "pkzip/command_line.hh"

#include <gtest/gtest.h>

#include "pkzip/refusal.hh"

namespace okq::pkzip {
namespace {

struct Accepted {
  std::vector<std::string> args;
  std::string archive;
  std::vector<std::string> files;
};

TEST(CommandLine, TakesTheArgumentAfterTheOptionAsTheArchiveWhateverItStartsWith) {
  // Position alone decides: in {"-M", "-M", "FILE_ID.DIZ"} the second -M is the archive, and -Q
  // after the archive is a file. Lower-case -m works as the option too.
  const Accepted cases[] = {
      {{"-M", "TOOLS", "FILE_ID.DIZ"}, "TOOLS", {"FILE_ID.DIZ"}},
      {{"-m", "tools.zip", "A", "B"}, "tools.zip", {"A", "B"}},
      {{"-M", "-X", "FILE_ID.DIZ"}, "-X", {"FILE_ID.DIZ"}},
      {{"-M", "-M", "FILE_ID.DIZ"}, "-M", {"FILE_ID.DIZ"}},
      {{"-M", "--", "FILE_ID.DIZ"}, "--", {"FILE_ID.DIZ"}},
      {{"-M", "A", "-Q"}, "A", {"-Q"}},
  };
  for (const Accepted& c : cases) {
    const CommandLine parsed = parseCommandLine(c.args);
    // Every row has at least three arguments, so args[1] exists to label a failure.
    EXPECT_EQ(parsed.archive, c.archive) << c.args[1];
    EXPECT_EQ(parsed.files, c.files) << c.args[1];
  }
}

TEST(CommandLine, RefusesWhatItDoesNotTake) {
  // Each reason is a fragment of the expected message. An unrecognised first argument is an
  // unknown option if it starts with a dash; without one, the option counts as missing.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{}, "no option"},
      {{"-X", "TOOLS", "FILE_ID.DIZ"}, "unknown option -X"},
      {{"-Mx", "TOOLS", "FILE_ID.DIZ"}, "unknown option -Mx"},
      {{"TOOLS", "FILE_ID.DIZ"}, "-M option is required"},
      {{"-M"}, "no archive"},
      {{"-M", "TOOLS"}, "no file"},
      {{"-M", "", "FILE_ID.DIZ"}, "empty archive name"},
      {{"-M", "TOOLS", ""}, "empty file name"},
  };
  for (const auto& [args, reason] : cases) {
    try {
      parseCommandLine(args);
      // Reached only when nothing was thrown; the failure is non-fatal, so later rows still run.
      ADD_FAILURE() << "accepted, expected: " << reason;
    } catch (const UsageError& error) {
      EXPECT_NE(std::string(error.what()).find(reason), std::string::npos) << error.what();
    }
  }
}

}  // namespace
}  // namespace okq::pkzip
