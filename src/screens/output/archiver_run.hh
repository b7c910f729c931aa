#pragma once

#include <optional>
#include <string>
#include <vector>

namespace okq {

// The archiver and its arguments for an archive name.
std::vector<std::string> archiverArguments(const std::string& archiveName);

// The archiver's command line for an archive name, or nothing when the shell
// has no literal form for the name.
std::optional<std::string> archiverCommandFor(const std::string& archiveName);

void runArchiver();

}  // namespace okq
