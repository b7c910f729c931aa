// Fixed points of the archive's update where a test build can be held: when
// PKZIP_PAUSE_AT names the point, the process stops itself there (SIGSTOP)
// for the test to signal or kill it. The shipped PKZIP has none of this.
#pragma once

#ifdef PKZIP_PAUSE_POINTS
#include <signal.h>

#include <cstdlib>
#include <cstring>

namespace okq::pkzip {
inline void pausePoint(const char* name) {
  const char* at = std::getenv("PKZIP_PAUSE_AT");
  if (at != nullptr && std::strcmp(at, name) == 0) raise(SIGSTOP);
}
}  // namespace okq::pkzip
#else
namespace okq::pkzip {
inline void pausePoint(const char*) {}
}  // namespace okq::pkzip
#endif
