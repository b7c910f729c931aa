// Where the screens start a centred text of n characters on the 80-column
// row: 40 - n/2, rounded to the nearest whole number, halves to the even one.
// A text longer than 79 characters gives a column left of 1; each caller
// decides what it shows then.
#pragma once

#include <cstdint>

#include "console/ticks.hh"

namespace okq {

constexpr int centredColumn(int64_t length) { return static_cast<int>(divideRoundHalfEven(80 - length, 2)); }

}  // namespace okq
