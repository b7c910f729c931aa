// The sound of the tone channel as samples: a square wave of each tone's
// pitch for its length, rests silent. Where a tone lands in the stream of
// samples is worked out from its start on the channel's clock relative to the
// first tone of a run of them, never by adding up rounded lengths, so tones
// that follow one another stay back to back however long the run lasts.
// Pure: no device, no threads; the audio output drives it from its callback.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "console/tone_channel.hh"

namespace okq {

struct WaveFormat {
  int sampleRate = 48'000;
  int16_t amplitude = 8'192;  // a quarter of full scale: a square wave is loud
};

// The sample of a square wave `offset` samples after its start: the first half
// period high, the second low. A pitch above half the sample rate cannot be
// carried by the samples (it would fold back as a lower, audible pitch), so it
// is silent, like a rest.
int16_t squareSample(int64_t offset, int frequency, const WaveFormat& format);

// Samples rendered one block after another, as an audio device asks for them.
// Tones are added as they are handed over, each with how long ago it started:
// the first of a run lands `leadSamples` after the block about to be rendered,
// less that age; the ones after it keep their places relative to it as long
// as that agrees with the time they were handed over to within the lead.
// Whatever of a tone falls before the next block is already past and is cut.
class SquareWaveStream {
 public:
  SquareWaveStream(WaveFormat format, int64_t leadSamples);

  void add(const Tone& tone, int64_t ageMicros);
  void render(std::span<int16_t> out);

  // The stream sample that the next render starts with.
  int64_t position() const { return position_; }
  // The sample from which nothing added so far can sound (kept, cut or dropped).
  int64_t soundEnd() const { return lastEnd_; }
  // Samples in a span of microseconds, to the nearest sample.
  int64_t samplesIn(int64_t micros) const;

 private:
  struct Scheduled {
    int64_t first = 0;   // the first sample still to sound
    int64_t end = 0;     // one past the last
    int64_t origin = 0;  // where the wave starts its first period
    int frequency = 0;
  };
  // Only the tone sounding and the next one or two are ever waiting.
  static constexpr std::size_t kPendingLimit = 16;

  WaveFormat format_;
  int64_t lead_;
  int64_t position_ = 0;
  bool anchored_ = false;
  int64_t anchorMicros_ = 0;
  int64_t anchorSample_ = 0;
  int64_t lastEnd_ = 0;
  std::array<Scheduled, kPendingLimit> pending_{};
  std::size_t pendingCount_ = 0;
};

}  // namespace okq
