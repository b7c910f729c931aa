// The wine prefix of one test program: a copy of the test run's prefix (made
// once by the test wine_prefix_setup, see wine_prefix.sh) with a wineserver of
// its own, so that the wine tests run side by side without sharing a server
// or a registry. ctest runs each test in a program of its own, so each test
// has its prefix. It is made on first use and released, server and all, when
// the program ends. It is made beside the template, where its files can be
// hard links to the template's (wine_prefix.sh).
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace okq::wine {

class TestPrefix {
 public:
  TestPrefix() {
    std::string pattern = OKQ_WINE_TEMPLATE "-copy.XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    if (std::system(command("copy '" OKQ_WINE_TEMPLATE "' '" + path_ + "'").c_str()) != 0) {
      throw std::runtime_error("could not copy the wine prefix " OKQ_WINE_TEMPLATE " to " + path_);
    }
  }
  ~TestPrefix() { [[maybe_unused]] int ignored = std::system(command("release '" + path_ + "'").c_str()); }
  TestPrefix(const TestPrefix&) = delete;
  TestPrefix& operator=(const TestPrefix&) = delete;

  const std::string& path() const { return path_; }

 private:
  static std::string command(const std::string& arguments) {
    return "sh '" OKQ_WINE_PREFIX_SCRIPT "' " + arguments;
  }
  std::string path_;
};

// The program's prefix, made on first use.
inline const std::string& testPrefix() {
  static const TestPrefix prefix;
  return prefix.path();
}

}  // namespace okq::wine
