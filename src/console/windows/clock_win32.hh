// The host's clocks on Windows, in microseconds.
#pragma once

#include <cstdint>

namespace okq {

// A monotonic clock for waits (the performance counter).
int64_t monotonicClockMicros();
// Local wall time since midnight; a leap second reads as second 59.
int64_t localMicrosSinceMidnight();

}  // namespace okq
