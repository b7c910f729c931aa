// The waveOut tone output where the host has no sound device (as under wine
// here): it settles as unavailable, takes tones without waiting, and ends.
#include "counting_sound_watch.hh"
#include "hosts/windows/tone_output_win32.hh"

#include <mmsystem.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>

namespace okq {
namespace {

TEST(ToneOutput, WithoutASoundDeviceTonesAreDroppedAndNothingWaits) {
  if (waveOutGetNumDevs() != 0) GTEST_SKIP() << "this host has a sound device";
  std::atomic<int64_t> now{0};
  {
    testkit::CountingSoundWatch watch;
    ToneOutput output([&now] { return now.load(); }, &watch);
    EXPECT_FALSE(watch.awaitSettled());
    for (int i = 0; i < 1000; ++i) output.play(Tone{now.load(), 54'945, 440});
  }
}

}  // namespace
}  // namespace okq
