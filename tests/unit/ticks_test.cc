// The tick arithmetic of the clock: tick counts, their lengths and the tenths
// count worked out exactly in integers, and the rounding of halves to even.
#include <gtest/gtest.h>

#include "console/ticks.hh"

namespace okq {
namespace {

TEST(Ticks, ArithmeticIsExactInIntegers) {
  EXPECT_EQ(ticksForMillis(4000), 73);  // 72.8
  EXPECT_EQ(ticksForMillis(1000), 18);  // 18.2
  EXPECT_EQ(ticksForMillis(2500), 46);  // 45.5 goes to the even 46
  EXPECT_EQ(ticksForMillis(7500), 136);  // 136.5 goes to the even 136
  EXPECT_EQ(microsForTicks(182), 10'000'000);
  EXPECT_EQ(microsForTicks(1), 54'945);
  EXPECT_EQ(ticksInMicros(10'000'000), 182);
  EXPECT_EQ(ticksInMicros(54'945), 0);  // a tick is 54,945.05 us
  EXPECT_EQ(ticksInMicros(54'946), 1);
  EXPECT_EQ(tenthsForTicks(1), 0);
  EXPECT_EQ(tenthsForTicks(2), 1);  // 0.1098 s
  EXPECT_EQ(tenthsForTicks(182), 100);
  // A day holds 1,572,480 ticks; the last tick before midnight.
  EXPECT_EQ(ticksInMicros(86'400LL * 1'000'000 - 1), 1'572'479);
}

TEST(Ticks, CentringRoundsHalvesToEven) {
  // 40 - n/2 in halves: (80 - n) / 2.
  EXPECT_EQ(divideRoundHalfEven(80 - 15, 2), 32);
  EXPECT_EQ(divideRoundHalfEven(80 - 16, 2), 32);
  EXPECT_EQ(divideRoundHalfEven(80 - 17, 2), 32);
  EXPECT_EQ(divideRoundHalfEven(80 - 13, 2), 34);
  EXPECT_EQ(divideRoundHalfEven(80 - 11 - 22, 2), 24);
  EXPECT_EQ(divideRoundHalfEven(80 - 80, 2), 0);
  EXPECT_EQ(divideRoundHalfEven(80 - 81, 2), 0);  // -0.5 goes to the even 0
  EXPECT_EQ(divideRoundHalfEven(80 - 83, 2), -2);  // -1.5 goes to -2
}

}  // namespace
}  // namespace okq
