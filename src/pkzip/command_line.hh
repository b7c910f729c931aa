// The one command line the archiver takes: "PKZIP -M ARCHIVE FILE...".
// The option is the first argument and only the first: the caller puts any
// name the user typed after it, so an archive called "-X", "-M" or "--" must
// still be an archive. Nothing after the option is ever read as an option.
#pragma once

#include <string>
#include <vector>

namespace okq::pkzip {

struct CommandLine {
  std::string archive;             // as typed; see findArchive
  std::vector<std::string> files;  // host paths, at least one
};

// The arguments after the program name. Throws UsageError.
CommandLine parseCommandLine(const std::vector<std::string>& args);

inline constexpr const char* kUsage = "usage: PKZIP -M ARCHIVE FILE...";

}  // namespace okq::pkzip
