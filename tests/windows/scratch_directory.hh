// A Windows test's own scratch directory, made the current directory for
// the test and removed at its end.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "temp_dir.hh"

namespace okq::testkit {

class ScratchDirectoryTest : public ::testing::Test {
 protected:
  explicit ScratchDirectoryTest(const std::string& prefix)
      : dir_(prefix), previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir_.path());
  }
  ~ScratchDirectoryTest() override { std::filesystem::current_path(previous_); }
  // What the directory holds, in order.
  std::vector<std::string> names() const { return dir_.names(); }

  TempDir dir_;
  std::filesystem::path previous_;
};

}  // namespace okq::testkit
