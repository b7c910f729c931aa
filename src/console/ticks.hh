// Clock ticks: 18.2 to the second, as the PC's timer counts them. All tick
// arithmetic is done in integers (a tick is 10/182 of a second) so that no
// float is ever floored.
#pragma once

#include <cstdint>

namespace okq {

inline constexpr int64_t kMicrosPerSecond = 1'000'000;
inline constexpr int64_t kMicrosPerDay = 86'400 * kMicrosPerSecond;

// a / b rounded to the nearest whole number, halves to the even one (b > 0).
constexpr int64_t divideRoundHalfEven(int64_t a, int64_t b) {
  int64_t q = a / b;
  int64_t r = a % b;
  if (r < 0) {
    r += b;
    --q;
  }
  if (2 * r > b || (2 * r == b && (q % 2 != 0))) ++q;
  return q;
}

// Whole ticks elapsed in a span of microseconds (fraction dropped).
constexpr int64_t ticksInMicros(int64_t micros) { return micros * 182 / (10 * kMicrosPerSecond); }

// Microseconds that a number of ticks lasts, rounded to the nearest microsecond.
constexpr int64_t microsForTicks(int64_t ticks) {
  return divideRoundHalfEven(ticks * 10 * kMicrosPerSecond, 182);
}

// The first whole microsecond at which the tick count reads `ticks` (the
// inverse of ticksInMicros).
constexpr int64_t microsAtTickStart(int64_t ticks) { return (ticks * 10 * kMicrosPerSecond + 181) / 182; }

// The tenths-of-a-second count of a tick count (fraction dropped).
constexpr int64_t tenthsForTicks(int64_t ticks) { return ticks * 100 / 182; }

// The ticks a wait of n milliseconds takes: 18.2 per second, nearest tick.
constexpr int64_t ticksForMillis(int64_t millis) { return divideRoundHalfEven(millis * 182, 10'000); }

static_assert(ticksForMillis(4000) == 73);
static_assert(ticksInMicros(microsAtTickStart(7)) == 7 && ticksInMicros(microsAtTickStart(7) - 1) == 6);
static_assert(divideRoundHalfEven(65, 2) == 32 && divideRoundHalfEven(63, 2) == 32);

}  // namespace okq
