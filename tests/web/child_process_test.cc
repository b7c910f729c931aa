// The page's shell: its programs by name, their arguments as they are, and
// everything else not found, as the screens' report words it.
#include "hosts/web/child_process.hh"

#include <gtest/gtest.h>

#include <stdexcept>

namespace okq {
namespace {

// The program is added as PKZIP and run as pkzip, so the lookup must ignore letter case. Only what
// follows the name is handed over as arguments.
TEST(PagePrograms, AProgramGetsItsArgumentsAsTheyAreAndItsStandardErrorIsKept) {
  PagePrograms programs;
  std::vector<std::string> seen;
  programs.add("PKZIP", [&seen](const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    seen = arguments;
    out << "Updating: A.ZIP\n";
    err << "PKZIP: first\nPKZIP: second\n";
    return 1;
  });
  // Quotes, blanks and a redirection mean nothing: there is no line.
  const ChildResult result = programs.run({"pkzip", "-M", "MY \"FILES\" > x.ZIP", "FILE_ID.DIZ"});
  EXPECT_EQ(seen, (std::vector<std::string>{"-M", "MY \"FILES\" > x.ZIP", "FILE_ID.DIZ"}));
  EXPECT_EQ(result.outcome, ChildResult::Outcome::Exited);
  EXPECT_EQ(result.status, 1);
  // Only the lines written to err are here, without their line ends; the "Updating" line went to
  // out. The extra parentheses keep the commas in the braces from splitting the macro's arguments.
  EXPECT_EQ(result.stderrTail, (std::vector<std::string>{"PKZIP: first", "PKZIP: second"}));
  const ChildEnd end = describeEnd(result, PagePrograms::endReading());
  EXPECT_TRUE(end.exitedWith(1));
  EXPECT_EQ(end.stderrTail, result.stderrTail);
}

TEST(PagePrograms, AnyOtherProgramIsNotFound) {
  PagePrograms programs;
  programs.add("PKZIP", [](const std::vector<std::string>&, std::ostream&, std::ostream&) { return 0; });
  const ChildResult result = programs.run({"ARJ", "a", "X.ARJ"});
  // A missing program shows as a reserved status, which describeEnd() turns into NotFound by way
  // of endReading().
  EXPECT_EQ(result.status, PagePrograms::kNotFound);
  EXPECT_EQ(describeEnd(result, PagePrograms::endReading()).kind, ChildEnd::Kind::NotFound);
  EXPECT_EQ(PagePrograms().run({"PKZIP"}).status, PagePrograms::kNotFound);
}

TEST(PagePrograms, AnExceptionThatLeavesAProgramIsItsFailure) {
  PagePrograms programs;
  // The return type is spelled out because a body that only throws would be deduced as void.
  programs.add("PKZIP", [](const std::vector<std::string>&, std::ostream&, std::ostream&) -> int {
    throw std::runtime_error("out of memory");
  });
  const ChildResult result = programs.run({"PKZIP"});
  EXPECT_EQ(result.status, 1);
  // The kept line is the program's name, a colon and the exception's what() text.
  EXPECT_EQ(result.stderrTail, std::vector<std::string>{"PKZIP: out of memory"});
}

}  // namespace
}  // namespace okq
