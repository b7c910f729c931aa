// For the preloaded fault libraries: whether a descriptor's file is the one
// a library acts on, by a part of its name.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace okq::preload {

inline bool nameHolds(int fd, const char* part) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[4096];
  const ssize_t n = readlink(link, target, sizeof target - 1);
  if (n <= 0) return false;
  target[n] = '\0';
  return std::strstr(target, part) != nullptr;
}

}  // namespace okq::preload
