// A Windows test's own scratch directory (tests/temp_dir.hh), made the
// current directory for the test and removed at its end.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "temp_dir.hh"

namespace okq::testkit {

class ScratchDirectoryTest : public ::testing::Test {
 protected:
  explicit ScratchDirectoryTest(const std::string& prefix) : dir_(prefix) {}
  // What the directory holds, in order.
  std::vector<std::string> names() const { return dir_.names(); }

  ScratchDirectory dir_;
};

}  // namespace okq::testkit
