/*
 * Scales two unrelated Windows clocks to microseconds, in whole numbers throughout.
 */
#include "console/windows/clock_win32.hh"

#include <windows.h>

#include <algorithm>

#include "console/ticks.hh"

namespace okq {

int64_t monotonicClockMicros() {
  // Asked once, since the counter's frequency stays fixed while the system runs.
  static const int64_t frequency = [] {
    LARGE_INTEGER value{};
    QueryPerformanceFrequency(&value);
    return static_cast<int64_t>(value.QuadPart);
  }();
  // At 10,000,000 counts a second, 25,000,000 counts give 2,000,000 + 500,000 microseconds.
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  // Split, so that a counter running for days cannot overflow the product.
  return now.QuadPart / frequency * kMicrosPerSecond + now.QuadPart % frequency * kMicrosPerSecond / frequency;
}

int64_t localMicrosSinceMidnight() {
  SYSTEMTIME local{};
  GetLocalTime(&local);
  // Second 60 counts as 59, so 23:59:60 stays below kMicrosPerDay.
  const int64_t seconds = (local.wHour * 60 + local.wMinute) * 60 + std::min<int>(local.wSecond, 59);
  return seconds * kMicrosPerSecond + local.wMilliseconds * 1000;
}

}  // namespace okq
