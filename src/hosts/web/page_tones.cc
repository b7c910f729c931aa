/*
 * Renders a tone into samples_ at the page's sample rate and passes it on with its delay from now.
 */
#include "hosts/web/page_tones.hh"

#include <emscripten.h>

#include "sound/square_wave.hh"

namespace okq {
namespace {

EM_JS(int, pageSampleRate, (), { return Module.okqPage.sampleRate(); });
// startsIn: seconds from now on the page's clock.
EM_JS(void, pagePlayTone, (double startsIn, const float* samples, int count, int frequency), {
  Module.okqPage.playTone(startsIn, HEAPF32.subarray(samples >> 2, (samples >> 2) + count), frequency);
});

}  // namespace

PageTones::PageTones(Host& host) : host_(host), sampleRate_(pageSampleRate()) {}

void PageTones::play(const Tone& tone) {
  // A rest is silence, which needs nothing scheduled.
  if (sampleRate_ <= 0 || tone.frequency == 0 || tone.lengthMicros <= 0) return;
  const WaveFormat format{sampleRate_};
  // Rounded down: 250,000 microseconds at 48,000 samples a second give 12,000.
  const int64_t count = tone.lengthMicros * sampleRate_ / 1'000'000;
  // The page gets a view of this buffer, not a copy, and the next tone overwrites it.
  samples_.resize(static_cast<size_t>(count));
  for (int64_t i = 0; i < count; ++i) {
    samples_[static_cast<size_t>(i)] = squareSample(i, tone.frequency, format) / 32768.0f;
  }
  // The clock is read after rendering, so the time that took is already off the delay.
  const double startsIn = static_cast<double>(tone.startMicros - host_.monotonicMicros()) / 1e6;
  pagePlayTone(startsIn, samples_.data(), static_cast<int>(count), tone.frequency);
}

}  // namespace okq
