/*
 * Looks a program up by name, calls it in this process and turns its return value and error text
 * into a ChildResult. Both an unknown name and an exception end as a status with a line in the
 * tail.
 */
#include "hosts/web/child_process.hh"

#include <exception>
#include <sstream>

#include "console/stderr_tail.hh"
#include "plain_text/ascii_case.hh"

namespace okq {

void PagePrograms::add(std::string name, Program program) {
  programs_.push_back(Entry{std::move(name), std::move(program)});
}

ChildResult PagePrograms::run(const std::vector<std::string>& argv) const {
  ChildResult result;
  if (argv.empty()) {
    result.outcome = ChildResult::Outcome::CannotStart;
    return result;
  }
  const Entry* found = nullptr;
  for (const Entry& entry : programs_) {
    // No break: of entries with equal names, the last one added runs.
    if (equalsIgnoringAsciiCase(entry.name, argv[0])) found = &entry;
  }
  StderrTail tail;
  if (found == nullptr) {
    tail.push(argv[0] + ": not found\n");
    result.status = kNotFound;
  } else {
    std::ostringstream out;
    std::ostringstream err;
    try {
      result.status = found->program(std::vector<std::string>(argv.begin() + 1, argv.end()), out, err);
    } catch (const std::exception& error) {
      // Added after whatever the program had already written to err.
      err << argv[0] << ": " << error.what() << '\n';
      result.status = 1;
    }
    tail.push(err.str());
  }
  result.stderrTail = tail.lines();
  return result;
}

}  // namespace okq
