/*
 * Reads two clocks in microseconds: a monotonic one that setting the host's time does not move,
 * and the local time of day.
 */
#include "console/posix/clock.hh"

#include <algorithm>
#include <ctime>

#include "console/ticks.hh"

namespace okq {

int64_t monotonicClockMicros() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * kMicrosPerSecond + now.tv_nsec / 1000;
}

int64_t localMicrosSinceMidnight() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  // A leap second's 60 counts as 59, keeping the result below 24 hours.
  const int64_t seconds = (local.tm_hour * 60 + local.tm_min) * 60 + std::min(local.tm_sec, 59);
  return seconds * kMicrosPerSecond + now.tv_nsec / 1000;
}

}  // namespace okq
