// A child program run to its end without a terminal: the headless device's
// way of running one.
#pragma once

#include <string>
#include <vector>

#include "console/child_result.hh"

namespace okq {

// Starts argv[0] (searched on PATH) and waits for it, keeping the tail of its
// standard error.
ChildResult spawnAndWait(const std::vector<std::string>& argv);

}  // namespace okq
