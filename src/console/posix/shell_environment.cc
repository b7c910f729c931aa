// The shell of a POSIX host: the one COMSPEC names, else /bin/sh.
#include <cstdlib>

#include "console/shell.hh"

namespace okq {

Shell Shell::fromEnvironment() {
  const char* comspec = std::getenv("COMSPEC");
  return Shell{comspec != nullptr ? comspec : ""};
}

}  // namespace okq
