// The archiver's test build (pause points compiled in) run as a child that
// stops itself where PKZIP_PAUSE_AT says, for a test to act while it waits.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace okq::pkzip::testkit {

namespace fs = std::filesystem;

// The archiver's test build started in `dir` with `args`, to stop itself
// (SIGSTOP) at the pause point `point` (none when empty); its standard
// error goes to `errorOutput` when one is given, its standard output to the
// descriptor `output` when one is given. Returns its pid.
pid_t startPaused(const fs::path& dir, const std::string& point, const std::vector<std::string>& args,
                  const fs::path& errorOutput = {}, int output = -1);
// Whether it stopped at its point (and not ended before).
bool stoppedAtPoint(pid_t pid);
// Its exit status, or 128 + the signal that ended it.
int statusOf(pid_t pid);

}  // namespace okq::pkzip::testkit
