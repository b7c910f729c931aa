#include "hosts/web/tone_output.hh"

#include <emscripten.h>

#include "sound/square_wave.hh"

namespace okq {
namespace {

EM_JS(int, pageSampleRate, (), { return Module.okqPage.sampleRate(); });
// startsAt and now: seconds on the channel's clock. The page places a tone by
// its start alone, so tones back to back stay so however late each one is
// handed over.
EM_JS(void, pagePlayTone, (double startsAt, double now, const float* samples, int count, int frequency), {
  Module.okqPage.playTone(startsAt, now, HEAPF32.subarray(samples >> 2, (samples >> 2) + count), frequency);
});

}  // namespace

ToneOutput::ToneOutput(Host& host) : host_(host), sampleRate_(pageSampleRate()) {}

void ToneOutput::play(const Tone& tone) {
  // A rest is silence, which needs nothing scheduled.
  if (sampleRate_ <= 0 || tone.frequency == 0 || tone.lengthMicros <= 0) return;
  const WaveFormat format{sampleRate_};
  const int64_t count = tone.lengthMicros * sampleRate_ / 1'000'000;
  samples_.resize(static_cast<size_t>(count));
  for (int64_t i = 0; i < count; ++i) {
    samples_[static_cast<size_t>(i)] = squareSample(i, tone.frequency, format) / 32768.0f;
  }
  pagePlayTone(static_cast<double>(tone.startMicros) / 1e6, static_cast<double>(host_.monotonicMicros()) / 1e6,
               samples_.data(), static_cast<int>(count), tone.frequency);
}

}  // namespace okq
