// The end of the run travels as an exception up to the entry point, so every
// destructor runs on the way and the terminal is always put back.
#pragma once

namespace okq {

struct RunEnd {
  int status = 0;
};

// Exit statuses of the run.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitBreak = 130;
// The terminal went away (or a test's script of keys ran out): 128 + SIGHUP.
inline constexpr int kExitHangup = 129;

}  // namespace okq
