// The tones as sound: square waves rendered into memory the way the audio
// callback renders them, measured by their zero crossings and sample counts.
#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "console/console.hh"
#include "console/ticks.hh"
#include "devices/headless/headless_device.hh"
#include "headless_fixture.hh"
#include "sound/square_wave.hh"

namespace okq {
namespace {

constexpr WaveFormat kFormat{48'000, 8'192};
constexpr int64_t kBlock = 512;
constexpr int64_t kOneTick = 54'945;  // 10/182 s, to the microsecond

// The stream sample at which a time on the console's clock is heard, with the
// sink below: one block of lead, then the time at the sample rate, rounded.
int64_t sampleAt(int64_t micros) { return kBlock + divideRoundHalfEven(micros * kFormat.sampleRate, kMicrosPerSecond); }

// Plays tones into memory as the audio callback does: block after block, the
// callback at or after a hand-over taking the tone, all on the virtual clock.
class MemorySink : public ToneSink {
 public:
  void play(const Tone& tone) override {
    while (blockMicros() < tone.startMicros) renderBlock();
    waiting_.push_back(tone);
  }

  // Everything up to this time on the console's clock, rendered.
  const std::vector<int16_t>& samplesUntil(int64_t micros) {
    while (static_cast<int64_t>(samples_.size()) < sampleAt(micros) + kBlock) renderBlock();
    return samples_;
  }

 private:
  int64_t blockMicros() const { return stream_.position() * kMicrosPerSecond / kFormat.sampleRate; }

  void renderBlock() {
    for (const Tone& tone : waiting_) stream_.add(tone, blockMicros() - tone.startMicros);
    waiting_.clear();
    samples_.resize(samples_.size() + kBlock);
    stream_.render(std::span(samples_).last(kBlock));
  }

  SquareWaveStream stream_{kFormat, kBlock};
  std::vector<Tone> waiting_;
  std::vector<int16_t> samples_;
};

// What a stretch of samples holds.
struct Measured {
  int64_t sounding = 0;          // samples that are not silent
  bool fullScale = true;         // every one of them at plus or minus the amplitude
  std::optional<int64_t> first;  // the first and last sounding sample
  int64_t last = -1;
  int crossings = 0;
  double frequency = 0;  // from the zero crossings (0 with fewer than two)
};

Measured measure(const std::vector<int16_t>& samples, int64_t from, int64_t to) {
  Measured m;
  int64_t firstCrossing = -1;
  int64_t lastCrossing = -1;
  for (int64_t i = from; i < to; ++i) {
    const int16_t s = samples[static_cast<std::size_t>(i)];
    if (s == 0) continue;
    ++m.sounding;
    m.fullScale = m.fullScale && (s == kFormat.amplitude || s == -kFormat.amplitude);
    if (!m.first) m.first = i;
    m.last = i;
    const int16_t before = i > from ? samples[static_cast<std::size_t>(i - 1)] : int16_t{0};
    if (before != 0 && (s > 0) != (before > 0)) {
      if (firstCrossing < 0) firstCrossing = i;
      lastCrossing = i;
      ++m.crossings;
    }
  }
  // Crossings come every half period.
  if (m.crossings >= 2) {
    m.frequency = kFormat.sampleRate * (m.crossings - 1) / (2.0 * static_cast<double>(lastCrossing - firstCrossing));
  }
  return m;
}

class SquareWaveTest : public ::testing::Test {
 protected:
  SquareWaveTest() { console.tones().setSink(&recorded); }

  MemorySink sink;
  testkit::RecordingSink recorded{&sink};
  HeadlessDevice device;
  Console console{device.host(), device};
};

TEST_F(SquareWaveTest, ToneHasItsPitchAndLength) {
  struct Case {
    int frequency;
    double ticks;
  };
  // 24000 Hz is the highest pitch the samples can carry: one sample a half period.
  const Case cases[] = {{37, 1}, {440, 18.2}, {1000, 3}, {6000, 2}, {24000, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.frequency) + " Hz for " + std::to_string(c.ticks) + " ticks");
    console.playTone(c.frequency, c.ticks);
    const Tone& tone = recorded.tones().back();
    const int64_t start = tone.startMicros;
    const int64_t end = start + tone.lengthMicros;
    const auto& samples = sink.samplesUntil(end);

    const Measured m = measure(samples, sampleAt(start) - kBlock, sampleAt(end) + kBlock);
    ASSERT_TRUE(m.first.has_value());
    EXPECT_EQ(*m.first, sampleAt(start));
    EXPECT_EQ(m.last + 1, sampleAt(end));
    EXPECT_EQ(m.sounding, sampleAt(end) - sampleAt(start));  // not a sample missing in between
    EXPECT_TRUE(m.fullScale);
    EXPECT_NEAR(m.frequency, c.frequency, c.frequency * 0.002);
    console.playTone(0, 1);  // a rest to part this tone from the next
  }
}

TEST_F(SquareWaveTest, RestsAreSilentAndKeepTheirPlaceBetweenTones) {
  console.playTone(440, 2);
  console.playTone(0, 3);
  console.playTone(880, 2);
  console.playTone(0, 0.7);  // the closing screen's rest after each character
  console.playTone(0, 0.7);
  const auto& h = recorded.tones();
  ASSERT_EQ(h.size(), 5u);
  const int64_t end = h.back().startMicros + h.back().lengthMicros;
  const auto& samples = sink.samplesUntil(end);

  const Measured first = measure(samples, sampleAt(h[0].startMicros), sampleAt(h[1].startMicros));
  const Measured rest = measure(samples, sampleAt(h[1].startMicros), sampleAt(h[2].startMicros));
  const Measured second = measure(samples, sampleAt(h[2].startMicros), sampleAt(h[3].startMicros));
  const Measured after = measure(samples, sampleAt(h[3].startMicros), static_cast<int64_t>(samples.size()));
  EXPECT_EQ(first.sounding, sampleAt(h[1].startMicros) - sampleAt(h[0].startMicros));
  EXPECT_NEAR(first.frequency, 440, 1);
  EXPECT_EQ(rest.sounding, 0);
  EXPECT_EQ(second.sounding, sampleAt(h[3].startMicros) - sampleAt(h[2].startMicros));
  EXPECT_NEAR(second.frequency, 880, 2);
  EXPECT_EQ(after.sounding, 0);
  EXPECT_EQ(measure(samples, 0, sampleAt(0)).sounding, 0);  // nothing before the first tone
}

TEST_F(SquareWaveTest, PitchTheSamplesCannotCarryIsSilentNotFoldedBack) {
  console.playTone(32767, 2);
  const int64_t end = console.tones().busyUntil();
  EXPECT_EQ(end, microsForTicks(2));
  const auto& samples = sink.samplesUntil(end);
  EXPECT_EQ(measure(samples, 0, static_cast<int64_t>(samples.size())).sounding, 0);
}

TEST_F(SquareWaveTest, BannerNineTonesFollowBackToBackWithoutDrift) {
  for (int k = 0; k < 9; ++k) console.playTone(37, 1);
  const auto& h = recorded.tones();
  ASSERT_EQ(h.size(), 9u);
  const auto& samples = sink.samplesUntil(9 * kOneTick);

  // Each tone from the sample its start falls on to the one its end falls
  // on: 2637 or 2638 samples, never 2637 nine times over (that would end
  // three samples early).
  for (int k = 0; k < 9; ++k) {
    SCOPED_TRACE("tone " + std::to_string(k + 1));
    EXPECT_EQ(h[k].startMicros, k * kOneTick);
    const int64_t from = sampleAt(k * kOneTick);
    const int64_t to = sampleAt((k + 1) * kOneTick);
    const Measured m = measure(samples, from, to);
    EXPECT_EQ(m.sounding, to - from);  // no gap, no overlap with the next
    EXPECT_GT(samples[static_cast<std::size_t>(from)], 0);  // its wave starts afresh, high
    EXPECT_EQ(m.crossings, 4);  // 37 Hz for 1/18.2 s: just over two periods
    EXPECT_NEAR(m.frequency, 37, 0.1);
  }
  EXPECT_EQ(sampleAt(9 * kOneTick), kBlock + 23'736);
  EXPECT_EQ(measure(samples, sampleAt(9 * kOneTick), static_cast<int64_t>(samples.size())).sounding, 0);
  EXPECT_EQ(measure(samples, 0, sampleAt(0)).sounding, 0);
}

TEST(SquareWaveStreamTest, HandOverTimeCutsWhatHasPassedAndStartsAnewAfterAStall) {
  // A tone handed over 50 ms after it started (the device was still opening):
  // its first 50 ms are gone, the rest sounds and ends on time.
  {
    SquareWaveStream stream(kFormat, kBlock);
    stream.add(Tone{1'000'000, 100'000, 440}, 50'000);
    std::vector<int16_t> samples(8192);
    stream.render(samples);
    const Measured m = measure(samples, 0, 8192);
    EXPECT_EQ(m.first.value_or(-1), 0);
    EXPECT_EQ(m.last + 1, kBlock + 4800 - 2400);
  }
  // One handed over after it had ended is not heard at all.
  {
    SquareWaveStream stream(kFormat, kBlock);
    stream.add(Tone{0, 20'000, 440}, 100'000);
    std::vector<int16_t> samples(8192);
    stream.render(samples);
    EXPECT_EQ(measure(samples, 0, 8192).sounding, 0);
  }
  // The stream stalled for ten seconds of the channel's clock while it
  // rendered only eight blocks: the next tone starts from its hand-over, not
  // ten seconds ahead.
  {
    SquareWaveStream stream(kFormat, kBlock);
    stream.add(Tone{0, kOneTick, 37}, 0);
    std::vector<int16_t> samples(8 * kBlock + sampleAt(kOneTick));
    stream.render(std::span(samples).first(8 * kBlock));
    stream.add(Tone{10'000'000, kOneTick, 37}, 0);
    stream.render(std::span(samples).subspan(8 * kBlock));
    const Measured later = measure(samples, 8 * kBlock, static_cast<int64_t>(samples.size()));
    EXPECT_EQ(later.first.value_or(-1), 9 * kBlock);
    EXPECT_EQ(later.last + 1, 8 * kBlock + sampleAt(kOneTick));
  }
}

}  // namespace
}  // namespace okq
