#pragma once

#include <optional>
#include <string>

namespace okq {

// The archiver's command line for an archive name, or nothing when the shell
// has no literal form for the name.
std::optional<std::string> archiverCommandFor(const std::string& archiveName);

void runArchiver();

}  // namespace okq
