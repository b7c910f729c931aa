/*
 * Checks the arguments in their order, option, archive, files, so the UsageError thrown names the
 * first thing missing; empty names are looked for last.
 */
#include "pkzip/command_line.hh"

#include "pkzip/refusal.hh"

namespace okq::pkzip {

CommandLine parseCommandLine(const std::vector<std::string>& args) {
  if (args.empty()) throw UsageError("no option, archive or file given");
  const std::string& option = args[0];
  if (option != "-M" && option != "-m") {
    if (option.starts_with('-')) throw UsageError("unknown option " + shown(option));
    throw UsageError("the -M option is required");
  }
  if (args.size() < 2) throw UsageError("no archive given");
  if (args.size() < 3) throw UsageError("no file to add given");
  // The size checks above guarantee at least one file here: "-M A.ZIP x y" gives the archive A.ZIP
  // and the files x and y.
  CommandLine commandLine{args[1], {args.begin() + 2, args.end()}};
  if (commandLine.archive.empty()) throw UsageError("empty archive name");
  for (const std::string& file : commandLine.files) {
    if (file.empty()) throw UsageError("empty file name");
  }
  return commandLine;
}

}  // namespace okq::pkzip
