// The page's shell: the programs linked into the page, run by name in the
// page's one process and handed their arguments as they are (there is no
// line to parse and no other process). A name it does not know is not
// found, as a POSIX shell reports it. Plain C++, so that the tests run it
// natively.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "console/child_end.hh"
#include "console/child_result.hh"

namespace okq {

class PagePrograms {
 public:
  // A program's entry: its arguments after its name, its standard output and
  // error; it returns its exit status. It ends by returning, never by exit().
  using Program =
      std::function<int(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err)>;

  // The status a POSIX shell ends with for a program it cannot find.
  static constexpr int kNotFound = 127;

  // The name is matched ignoring letter case, as DOS matches its commands.
  void add(std::string name, Program program);

  // argv[0] is the program's name. Its standard output is dropped (the
  // archiver's goes to the null device) and the tail of its standard error
  // kept. An exception that leaves it is its failure, said on standard error.
  ChildResult run(const std::vector<std::string>& argv) const;

  // How its ends read (console/child_end.hh): the shell's status for a name
  // it does not know reads as not found; no program ends by a signal.
  static EndReading endReading() { return EndReading{.notFoundStatus = kNotFound}; }

 private:
  struct Entry {
    std::string name;
    Program program;
  };
  std::vector<Entry> programs_;
};

}  // namespace okq
