// The shell's rules: how an argument is quoted for each family of shell,
// which names have no literal form, the null device, and the command line
// each shell is started with; the quoting also through real shells.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "console/shell.hh"
#include "headless_fixture.hh"
#include "temp_dir.hh"

namespace okq {
namespace {

// Each shell's form of a name: as typed when nothing in it means anything to
// that shell, else quoted. COMSPEC on Linux may be of either family, so a
// character special outside quotes to either one makes it double-quote;
// cmd.exe on Windows quotes only for what it acts on itself.
TEST(ShellQuoting, PlainNamesStayAndOthersAreQuotedLiterally) {
  const Shell posix{};
  const Shell dos{"C:\\COMMAND.COM"};
  const Shell cmd{"C:\\Windows\\System32\\cmd.exe", true};
  struct Case {
    std::string name, forSh, forComspec, forCmd;  // "=" stands for the name as typed
  };
  const Case cases[] = {
      {"ARCHIVE.ZIP", "=", "=", "="},
      {"DIR/A-B_C.ZIP", "=", "=", "="},
      {"V1.2+B@C:D.ZIP", "=", "=", ""},  // on Windows a stream of V1.2+B@C
      {"C:\\FILES\\TOOLS.ZIP", "'C:\\FILES\\TOOLS.ZIP'", "\"C:\\FILES\\TOOLS.ZIP\"", "="},
      {"PROGRA~1.ZIP", "'PROGRA~1.ZIP'", "\"PROGRA~1.ZIP\"", "="},
      {"IT'S.ZIP", "'IT'\\''S.ZIP'", "\"IT'S.ZIP\"", "="},
      {"#1.ZIP", "'#1.ZIP'", "\"#1.ZIP\"", "="},
      {"X{1..3}.ZIP", "'X{1..3}.ZIP'", "\"X{1..3}.ZIP\"", "="},
      {"*.ZIP", "'*.ZIP'", "\"*.ZIP\"", "="},
      {"A[1]?.ZIP", "'A[1]?.ZIP'", "\"A[1]?.ZIP\"", "="},
      {"A=B.ZIP", "=", "\"A=B.ZIP\"", "\"A=B.ZIP\""},
      {"A,B.ZIP", "=", "\"A,B.ZIP\"", "\"A,B.ZIP\""},
      {"A B.ZIP", "'A B.ZIP'", "\"A B.ZIP\"", "\"A B.ZIP\""},
      {"A^B.ZIP", "'A^B.ZIP'", "\"A^B.ZIP\"", "\"A^B.ZIP\""},
      {"A;B.ZIP", "'A;B.ZIP'", "\"A;B.ZIP\"", "\"A;B.ZIP\""},
      {"A.ZIP&DEL *.*", "'A.ZIP&DEL *.*'", "\"A.ZIP&DEL *.*\"", "\"A.ZIP&DEL *.*\""},
      {"(A)|<B>.ZIP", "'(A)|<B>.ZIP'", "\"(A)|<B>.ZIP\"", ""},
      {"X.ZIP; rm -rf ~", "'X.ZIP; rm -rf ~'", "\"X.ZIP; rm -rf ~\"", "\"X.ZIP; rm -rf ~\""},
      {"$(id)`id`>x|y", "'$(id)`id`>x|y'", "", ""},  // "" stands for no literal form
      {"100%.ZIP", "100%.ZIP", "", ""},
  };
  const auto expected = [](const std::string& name, const std::string& form) -> std::optional<std::string> {
    if (form.empty()) return std::nullopt;
    return form == "=" ? name : form;
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    EXPECT_EQ(posix.quoteArgument(tc.name), expected(tc.name, tc.forSh));
    EXPECT_EQ(dos.quoteArgument(tc.name), expected(tc.name, tc.forComspec));
    EXPECT_EQ(cmd.quoteArgument(tc.name), expected(tc.name, tc.forCmd));
  }
}

// The null device of each shell's lines: a COMSPEC of unknown family on Linux
// is given /dev/null, since "nul" would be a file to a POSIX-family one.
TEST(ShellQuoting, OnlyAKnownDosFamilyShellIsGivenNul) {
  EXPECT_EQ(Shell{}.nullDevice(), "/dev/null");
  EXPECT_EQ(Shell{"C:\\COMMAND.COM"}.nullDevice(), "/dev/null");
  EXPECT_EQ((Shell{"C:\\Windows\\System32\\cmd.exe", true}.nullDevice()), "nul");
}

// What stays special inside double quotes in a DOS or a POSIX shell has no
// literal form under COMSPEC.
TEST(ShellQuoting, UnderComspecANameSpecialInsideDoubleQuotesHasNoLiteralForm) {
  const Shell dos{"C:\\COMMAND.COM"};
  for (const std::string& name : std::vector<std::string>{"A\"B.ZIP", "%PATH%.ZIP", "$HOME.ZIP", "$(id).ZIP", "`id`.ZIP", "HI!.ZIP",
                                 "A\\\\B.ZIP", "DIR\\", "A\nB.ZIP", "A\tB.ZIP", "A\x1b.ZIP", "A\x7f.ZIP",
                                 std::string("A\0B", 3)}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(dos.refusesName(name));
    EXPECT_EQ(dos.quoteArgument(name), std::nullopt);
  }
  EXPECT_FALSE(Shell{}.refusesName("%PATH%!"));
  EXPECT_EQ(Shell{}.quoteArgument("%PATH%!"), "'%PATH%!'");
}

// Where COMSPEC is known to be a DOS-family shell (Windows), only what that
// family acts on inside double quotes, a closing backslash that the called
// program would read as an escaped quote, and what Windows gives another
// meaning (the prompt's test has those) have no literal form.
TEST(ShellQuoting, ForAKnownDosFamilyShellOnlyWhatCmdExeOrWindowsActsOnHasNoLiteralForm) {
  const Shell cmd{"C:\\Windows\\System32\\cmd.exe", true};
  for (const std::string name : {"C:\\Program Files (x86)\\A.ZIP", "C:\\PROGRA~1\\A.ZIP", "$HOME.ZIP", "`id`.ZIP",
                                 "HI!.ZIP", "\\\\SERVER\\SHARE\\A.ZIP", "A&B(C)^F.ZIP", "IT'S.ZIP"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(cmd.refusesName(name));
    EXPECT_TRUE(cmd.quoteArgument(name).has_value());
  }
  for (const std::string& name : std::vector<std::string>{"A\"B.ZIP", "%PATH%.ZIP", "A\nB.ZIP", "A\tB.ZIP", "A\x7f.ZIP",
                                                          "DIR\\", std::string("A\0B", 3)}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(cmd.refusesName(name));
    EXPECT_EQ(cmd.quoteArgument(name), std::nullopt);
  }
}

// Each name goes through a real shell: /bin/sh itself, and COMSPEC programs
// that hand their line to /bin/sh or to bash, the kind of shell the DOS
// quoting must also survive. HACKED, a trap command on PATH, must never run;
// a plain name reaches every one of them as typed, unquoted.
TEST(ShellQuoting, TheQuotedArgumentReachesTheShellAsOneLiteralWord) {
  namespace fs = std::filesystem;
  const testkit::TempDir scratch("okq_quote");
  const fs::path& dir = scratch.path();
  fs::create_directories(dir / "bin");
  const fs::path trapRan = dir / "trap-ran";
  const auto writeScript = [](const fs::path& path, const std::string& body) {
    std::ofstream(path) << "#!/bin/sh\n" << body;
    fs::permissions(path, fs::perms::owner_all);
  };
  writeScript(dir / "bin" / "HACKED", "echo ran > '" + trapRan.string() + "'\n");
  writeScript(dir / "comspec", "[ \"$1\" = /C ] || exit 99\nexec /bin/sh -c \"$2\"\n");
  writeScript(dir / "comspec-bash", "[ \"$1\" = /C ] || exit 99\nexec bash -c \"$2\"\n");
  const std::string oldPath = std::getenv("PATH");
  ::setenv("PATH", ((dir / "bin").string() + ":" + oldPath).c_str(), 1);

  const fs::path out = dir / "out";
  const std::set<std::string> plainNames = {"TOOLS.ZIP", "DIR/A-B_C.ZIP", "V1.2+B@C:D.ZIP"};
  std::vector<std::string> names = {"a b", "x;HACKED", "x&HACKED", "x|HACKED", "$(HACKED)", "`HACKED`", "it's",
                                    "c:\\f\\t.zip", "a > b", "~/*.zip", "(HACKED)", "a^b#c[1]?.zip", "x\nHACKED",
                                    "%PATH%", "$HOME", "!1", "a\\\\b", "end\\", "x{1..3}", "x{a,b}", "x=y"};
  names.insert(names.end(), plainNames.begin(), plainNames.end());
  for (const Shell& shell : {Shell{}, Shell{(dir / "comspec").string()}, Shell{(dir / "comspec-bash").string()}}) {
    for (const std::string& name : names) {
      SCOPED_TRACE(shell.comspec + " " + name);
      fs::remove(out);
      const auto quoted = shell.quoteArgument(name);
      if (!quoted) {
        EXPECT_TRUE(shell.hasComspec());
        continue;
      }
      if (plainNames.count(name) != 0) {
        EXPECT_EQ(*quoted, name);
      }
      const std::string line = "printf %s " + *quoted + " > " + out.string();
      EXPECT_EQ(testkit::runHeadlessChild(shell.commandArgv(line)).status, 0);
      std::ifstream in(out);
      std::stringstream got;
      got << in.rdbuf();
      EXPECT_EQ(got.str(), name);
    }
  }
  ::setenv("PATH", oldPath.c_str(), 1);
  EXPECT_FALSE(fs::exists(trapRan));
}

// cmd.exe, found by its file name in any letter case, runs without the
// registry's AutoRun commands and without delayed expansion; other shells
// get /C alone.
TEST(ShellCommand, CmdExeRunsWithoutAutoRunOrDelayedExpansion) {
  const std::pair<std::string, bool> cases[] = {
      {"C:\\WINDOWS\\system32\\cmd.exe", true}, {"C:\\Windows\\System32\\CMD.EXE", true},
      {"cmd.exe", true},  {"/usr/lib/wine/Cmd.Exe", true},
      {"C:\\TOOLS\\TCC.EXE", false}, {"C:\\TOOLS\\MYCMD.EXE", false},
      {"C:\\CMD.EXE\\SH.EXE", false}, {"/opt/dos/command.com", false},
  };
  for (const auto& [comspec, isCmd] : cases) {
    SCOPED_TRACE(comspec);
    const std::vector<std::string> expected =
        isCmd ? std::vector<std::string>{comspec, "/D", "/V:OFF", "/C", "PKZIP"}
              : std::vector<std::string>{comspec, "/C", "PKZIP"};
    EXPECT_EQ((Shell{comspec, true}.commandArgv("PKZIP")), expected);
    EXPECT_EQ((Shell{comspec, false}.commandArgv("PKZIP")), expected);
  }
}

}  // namespace
}  // namespace okq
