// The tones as sound: square waves rendered into memory the way the audio
// callback renders them, measured by their zero crossings and sample counts;
// the audio output on the headless console with no sound device, which must
// leave the timing of the tones exactly as it is; when SDL is loaded at all;
// and the device paused between tones without losing any.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "console/console.hh"
#include "console/headless_device.hh"
#include "console/sound/audio_output.hh"
#include "console/sound/square_wave.hh"
#include "console/ticks.hh"
#include "headless_fixture.hh"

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
  testing::RecordingSink recorded{&sink};
  HeadlessDevice device;
  Console console{device, Shell{}};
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

// Sets an environment variable for a scope (or removes it, given nullptr).
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) setenv(name, value, 1); else unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_) setenv(name_, old_->c_str(), 1); else unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A run of the console's tones: where each starts and when each call returns.
struct Timing {
  std::vector<Tone> tones;
  std::vector<int64_t> returns;
};

void playSequence(Console& console, HeadlessDevice& device, const testing::RecordingSink& recorded, Timing& timing,
                  int part) {
  const std::pair<int, double> banner[] = {{37, 1}, {37, 1}, {37, 1}, {37, 1}, {37, 1},
                                           {37, 1}, {37, 1}, {37, 1}, {37, 1}};
  const std::pair<int, double> later[] = {{0, 0.7}, {0, 0.7}, {440, 2}, {32767, 0.5}, {0, 0.7}};
  using Calls = std::span<const std::pair<int, double>>;
  for (const auto& [frequency, ticks] : part == 0 ? Calls(banner) : Calls(later)) {
    console.playTone(frequency, ticks);
    timing.returns.push_back(device.now());
  }
  timing.tones = recorded.tones();
}

// What SIGINT, SIGTERM and SIGHUP are handled by.
std::vector<void*> terminationHandlers() {
  std::vector<void*> handlers;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction action {};
    sigaction(signal, nullptr, &action);
    handlers.push_back(reinterpret_cast<void*>(action.sa_handler));
  }
  return handlers;
}

// Polls for up to five seconds; whether it came true.
template <typename Condition>
bool waitUntil(Condition condition) {
  for (int i = 0; i < 1000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return condition();
}

bool sdlMapped() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find("libSDL2") != std::string::npos) return true;
  }
  return false;
}

bool sameTones(const std::vector<Tone>& a, const std::vector<Tone>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].startMicros != b[i].startMicros || a[i].lengthMicros != b[i].lengthMicros ||
        a[i].frequency != b[i].frequency) {
      return false;
    }
  }
  return true;
}

TEST(AudioOutputTest, WithoutSoundTheToneTimingIsUnchangedAndNothingIsPrinted) {
  Timing reference;
  {
    testing::RecordingSink recorded;
    HeadlessDevice device;
    Console console{device, Shell{}};
    console.tones().setSink(&recorded);
    playSequence(console, device, recorded, reference, 0);
    playSequence(console, device, recorded, reference, 1);
  }
  for (std::size_t k = 0; k < 9; ++k) EXPECT_EQ(reference.tones[k].startMicros, static_cast<int64_t>(k) * kOneTick);

  // An ALSA set up with no devices at all complains on stderr when asked for
  // one, as on a machine without a sound card.
  const std::filesystem::path noDevices = std::filesystem::temp_directory_path() /
                                          ("okquill-no-alsa-devices-" + std::to_string(getpid()) + ".conf");
  std::ofstream(noDevices).put('\n');

  struct Case {
    const char* driver;
    const char* alsaConfig;
    AudioOutput::State settles;
  };
  const std::string noDevicesPath = noDevices.string();
  const Case cases[] = {
      {"dummy", nullptr, AudioOutput::State::Open},  // a device that plays into nothing
      {"no-such-driver", nullptr, AudioOutput::State::Unavailable},
      {"alsa", noDevicesPath.c_str(), AudioOutput::State::Unavailable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.driver);
    ScopedEnv driver("SDL_AUDIODRIVER", c.driver);
    ScopedEnv alsa("ALSA_CONFIG_PATH", c.alsaConfig);
    testing::RecordingSink recorded;
    HeadlessDevice device;
    Console console{device, Shell{}};
    console.tones().setSink(&recorded);
    Timing timing;

    const std::vector<void*> handlersBefore = terminationHandlers();
    ::testing::internal::CaptureStderr();
    {
      AudioOutput audio;
      recorded.passTo(&audio);
      playSequence(console, device, recorded, timing, 0);  // most likely while the device opens
      EXPECT_EQ(audio.awaitSettled(), c.settles);
      EXPECT_EQ(terminationHandlers(), handlersBefore);  // the terminal's own handlers stay in charge
      playSequence(console, device, recorded, timing, 1);
      if (c.settles == AudioOutput::State::Open) {
        // Every tone with a pitch reaches the callback, the early ones too.
        waitUntil([&] { return audio.tonesTaken() >= 11; });
        EXPECT_EQ(audio.tonesTaken(), 11);
      } else {
        EXPECT_EQ(audio.tonesTaken(), 0);
      }
      recorded.passTo(nullptr);
    }
    std::fputs("closed\n", stderr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "closed\n");

    EXPECT_TRUE(sameTones(timing.tones, reference.tones));
    EXPECT_EQ(timing.returns, reference.returns);
  }
  std::filesystem::remove(noDevices);
}

// A scratch directory standing in for /dev/snd, /var/run and $XDG_RUNTIME_DIR.
class SoundPlacesTest : public ::testing::Test {
 protected:
  SoundPlacesTest() {
    std::filesystem::create_directories(root / "snd");
    std::filesystem::create_directories(root / "run");
    std::filesystem::create_directories(root / "user");
    places.deviceDir = root / "snd";
    places.systemPulse = root / "run" / "pulse" / "native";
    places.runtimeDir = root / "user";
  }
  ~SoundPlacesTest() override { std::filesystem::remove_all(root); }

  void create(const std::string& path) {
    std::filesystem::create_directories((root / path).parent_path());
    std::ofstream(root / path).put('\n');
  }

  const std::filesystem::path root = std::filesystem::temp_directory_path() /
                                     ("okquill-sound-places-" + std::to_string(getpid()));
  SoundPlaces places;
};

TEST_F(SoundPlacesTest, SoundMayExistOnlyWhereADeviceOrServerShows) {
  struct Case {
    const char* what;
    std::vector<std::string> files;
    bool expected;
  };
  const Case cases[] = {
      {"nothing at all", {}, false},
      {"a card that only records", {"snd/controlC0", "snd/pcmC0D0c", "snd/timer"}, false},
      {"names that only look like playback", {"snd/pcmCD0p", "snd/pcmC0Dp", "snd/pcmC0D0px"}, false},
      {"a playback device", {"snd/controlC1", "snd/pcmC1D12p"}, true},
      {"a PulseAudio server of the user", {"user/pulse/native"}, true},
      {"a PipeWire server of the user", {"user/pipewire-0"}, true},
      {"a system-wide PulseAudio server", {"run/pulse/native"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& file : c.files) create(file);
    EXPECT_EQ(soundMayExist(places), c.expected);
    for (const std::string& file : c.files) std::filesystem::remove(root / file);
  }

  // A server socket under a runtime directory that is not the user's counts for nothing.
  create("user/pulse/native");
  places.runtimeDir.clear();
  EXPECT_FALSE(soundMayExist(places));
  places.driverNamed = true;  // SDL_AUDIODRIVER decides on its own
  EXPECT_TRUE(soundMayExist(places));

  ScopedEnv runtime("XDG_RUNTIME_DIR", "/run/user/4321");
  for (const auto& [driver, named] : {std::pair<const char*, bool>{"dummy", true}, {"", false}, {nullptr, false}}) {
    ScopedEnv env("SDL_AUDIODRIVER", driver);
    const SoundPlaces here = SoundPlaces::ofThisMachine();
    EXPECT_EQ(here.driverNamed, named) << (driver ? driver : "unset");
    EXPECT_EQ(here.runtimeDir, "/run/user/4321");
  }
}

TEST_F(SoundPlacesTest, WithoutSoundSdlIsNeverLoaded) {
  // The test program is not linked with SDL, and an output that has loaded it unloads it again.
  ASSERT_FALSE(sdlMapped());
  AudioOutput audio(places);
  EXPECT_EQ(audio.awaitSettled(), AudioOutput::State::Unavailable);
  audio.play(Tone{0, kOneTick, 37});
  EXPECT_EQ(audio.tonesTaken(), 0);
  EXPECT_FALSE(sdlMapped());
}

TEST(AudioOutputTest, DevicePlaysOnlyWhileAToneSoundsAndLosesNoneOverAPause) {
  ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
  std::optional<AudioOutput> audio(std::in_place);
  ASSERT_EQ(audio->awaitSettled(), AudioOutput::State::Open);
  EXPECT_TRUE(sdlMapped());
  EXPECT_FALSE(audio->playing());  // open, but nothing to play yet
  EXPECT_EQ(audio->starts(), 0);

  // Tones handed over as the channel starts them, each played out before the
  // next: every one finds the device paused, starts it, and reaches the
  // callback; rests in between do not start it.
  int64_t now = 0;
  const std::pair<int, int64_t> tones[] = {{37, kOneTick}, {0, 3 * kOneTick}, {440, 2 * kOneTick},
                                          {0, kOneTick}, {0, kOneTick}, {880, kOneTick}};
  int pitched = 0;
  for (const auto& [frequency, length] : tones) {
    SCOPED_TRACE(std::to_string(frequency) + " Hz at " + std::to_string(now));
    audio->play(Tone{now, length, frequency});
    now += length;
    if (frequency == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      EXPECT_FALSE(audio->playing());
      continue;
    }
    ++pitched;
    EXPECT_TRUE(waitUntil([&] { return audio->tonesTaken() == pitched; }));
    EXPECT_TRUE(waitUntil([&] { return !audio->playing(); }));  // paused once played out
    EXPECT_EQ(audio->starts(), pitched);
  }

  // Tones back to back keep it playing: one start for the whole run of them.
  for (int k = 0; k < 4; ++k) audio->play(Tone{now + k * kOneTick, kOneTick, 37});
  EXPECT_TRUE(waitUntil([&] { return audio->tonesTaken() == pitched + 4; }));
  EXPECT_TRUE(waitUntil([&] { return !audio->playing(); }));
  EXPECT_EQ(audio->starts(), pitched + 1);

  audio.reset();
  EXPECT_FALSE(sdlMapped());  // SDL_Quit and unloaded at the end
}

}  // namespace
}  // namespace okq
