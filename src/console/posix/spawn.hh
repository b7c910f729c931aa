// Running a child without a terminal to give it.
#pragma once

#include <string>
#include <vector>

#include "console/device.hh"

namespace okq {

// Starts argv[0] (searched on PATH) and waits for it, keeping the tail of its
// standard error; the headless device's way of running a child.
ChildResult spawnAndWait(const std::vector<std::string>& argv);

}  // namespace okq
