#include "sound/square_wave.hh"

#include <algorithm>
#include <cstdlib>

#include "console/ticks.hh"

namespace okq {
namespace {

bool audible(int frequency, const WaveFormat& format) {
  return frequency > 0 && 2 * static_cast<int64_t>(frequency) <= format.sampleRate;
}

}  // namespace

int16_t squareSample(int64_t offset, int frequency, const WaveFormat& format) {
  if (offset < 0 || !audible(frequency, format)) return 0;
  // Whole half periods since the start, in integers so that the pitch is exact
  // on average however the half period falls between samples.
  const int64_t halfPeriods = offset * 2 * frequency / format.sampleRate;
  return halfPeriods % 2 == 0 ? format.amplitude : static_cast<int16_t>(-format.amplitude);
}

SquareWaveStream::SquareWaveStream(WaveFormat format, int64_t leadSamples)
    : format_(format), lead_(std::max<int64_t>(leadSamples, 0)) {}

int64_t SquareWaveStream::samplesIn(int64_t micros) const {
  return divideRoundHalfEven(micros * format_.sampleRate, kMicrosPerSecond);
}

void SquareWaveStream::add(const Tone& tone, int64_t ageMicros) {
  // Where the time of the hand-over puts the tone. A run of tones keeps its
  // own spacing instead, unless the two disagree by more than the lead: then
  // the device has stalled or the clocks have parted, and the run starts anew.
  const int64_t handedOver = position_ + lead_ - samplesIn(std::max<int64_t>(ageMicros, 0));
  if (anchored_) {
    const int64_t relative = anchorSample_ + samplesIn(tone.startMicros - anchorMicros_);
    anchored_ = std::llabs(relative - handedOver) <= lead_;
  }
  if (!anchored_) {
    anchored_ = true;
    anchorMicros_ = tone.startMicros;
    anchorSample_ = handedOver;
  }
  // Both ends from the anchor: a tone ends on the very sample the next one
  // starts on, and no rounding adds up along the run.
  const int64_t start = anchorSample_ + samplesIn(tone.startMicros - anchorMicros_);
  const int64_t end = anchorSample_ + samplesIn(tone.startMicros + tone.lengthMicros - anchorMicros_);
  // One tone at a time: a start that lands in what the stream has already
  // rendered, or in the tone before, is cut rather than mixed over it.
  const int64_t first = std::max({start, lastEnd_, position_});
  lastEnd_ = std::max(lastEnd_, end);
  if (first >= end || !audible(tone.frequency, format_) || pendingCount_ == kPendingLimit) return;
  pending_[pendingCount_++] = Scheduled{first, end, start, tone.frequency};
}

void SquareWaveStream::render(std::span<int16_t> out) {
  std::fill(out.begin(), out.end(), int16_t{0});
  const int64_t from = position_;
  const int64_t to = from + static_cast<int64_t>(out.size());
  std::size_t kept = 0;
  for (std::size_t i = 0; i < pendingCount_; ++i) {
    const Scheduled& tone = pending_[i];
    const int64_t last = std::min(tone.end, to);
    for (int64_t s = std::max(tone.first, from); s < last; ++s) {
      out[static_cast<std::size_t>(s - from)] = squareSample(s - tone.origin, tone.frequency, format_);
    }
    if (tone.end > to) pending_[kept++] = tone;
  }
  pendingCount_ = kept;
  position_ = to;
}

}  // namespace okq
