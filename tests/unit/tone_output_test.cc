// The audio output: on the headless console with no sound device it must
// leave the timing of the tones exactly as it is; SDL is loaded only where a
// sound output may be; and the device is closed between tones without losing
// any.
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
#include "counting_sound_watch.hh"
#include "devices/headless/headless_device.hh"
#include "headless_fixture.hh"
#include "sound/tone_output.hh"
#include "sound/sound_places.hh"
#include "temp_dir.hh"

namespace okq {
namespace {

using testkit::ScopedEnv;

constexpr int64_t kOneTick = 54'945;  // 10/182 s, to the microsecond

// A run of the console's tones: where each starts and when each call returns.
struct Timing {
  std::vector<Tone> tones;
  std::vector<int64_t> returns;
};

void playSequence(Console& console, HeadlessDevice& device, const testkit::RecordingSink& recorded, Timing& timing,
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

TEST(ToneOutputTest, WithoutSoundTheToneTimingIsUnchangedAndNothingIsPrinted) {
  Timing reference;
  {
    testkit::RecordingSink recorded;
    HeadlessDevice device;
    Console console{device.host(), device};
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
    bool opens;
  };
  const std::string noDevicesPath = noDevices.string();
  const Case cases[] = {
      {"dummy", nullptr, true},  // a device that plays into nothing
      {"no-such-driver", nullptr, false},
      {"alsa", noDevicesPath.c_str(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.driver);
    ScopedEnv driver("SDL_AUDIODRIVER", c.driver);
    ScopedEnv alsa("ALSA_CONFIG_PATH", c.alsaConfig);
    testkit::RecordingSink recorded;
    HeadlessDevice device;
    Console console{device.host(), device};
    console.tones().setSink(&recorded);
    Timing timing;

    const std::vector<void*> handlersBefore = terminationHandlers();
    ::testing::internal::CaptureStderr();
    {
      testkit::CountingSoundWatch watch;
      ToneOutput audio(SoundPlaces::ofThisMachine(), &watch);
      recorded.passTo(&audio);
      playSequence(console, device, recorded, timing, 0);  // most likely while the device opens
      EXPECT_EQ(watch.awaitSettled(), c.opens);
      EXPECT_EQ(terminationHandlers(), handlersBefore);  // the terminal's own handlers stay in charge
      playSequence(console, device, recorded, timing, 1);
      if (c.opens) {
        // Every tone with a pitch reaches the callback, the early ones too.
        waitUntil([&] { return watch.tonesTaken() >= 11; });
        EXPECT_EQ(watch.tonesTaken(), 11);
      } else {
        EXPECT_EQ(watch.tonesTaken(), 0);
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

TEST(ToneOutputTest, WithoutSoundSdlIsNeverLoaded) {
  // The test program is not linked with SDL, and an output that has loaded it unloads it again.
  ASSERT_FALSE(sdlMapped());
  // Places that hold no device and no server.
  const testkit::TempDir root("okquill-no-sound");
  SoundPlaces places;
  places.deviceDir = root / "snd";
  places.systemPulse = root / "run" / "pulse" / "native";
  places.runtimeDir = root / "user";
  testkit::CountingSoundWatch watch;
  ToneOutput audio(places, &watch);
  EXPECT_FALSE(watch.awaitSettled());
  audio.play(Tone{0, kOneTick, 37});
  EXPECT_EQ(watch.tonesTaken(), 0);
  EXPECT_FALSE(sdlMapped());
}

// The threads of the process now.
size_t threadCount() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

// A joined thread's entry in /proc/self/task goes a moment after the join
// returns (the kernel wakes the joiner before it has removed the task), so
// the count is given a while to come down to what it must be.
::testing::AssertionResult threadsComeTo(size_t expected) {
  if (waitUntil([&] { return threadCount() == expected; })) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << threadCount() << " threads, not " << expected;
}

TEST(ToneOutputTest, DeviceIsOpenOnlyWhileAToneSoundsAndLosesNoneOverAClose) {
  ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
  const size_t threadsBefore = threadCount();
  testkit::CountingSoundWatch watch;
  std::optional<ToneOutput> audio(std::in_place, SoundPlaces::ofThisMachine(), &watch);
  ASSERT_TRUE(watch.awaitSettled());
  EXPECT_TRUE(sdlMapped());
  // Opened at the start to know there is a device, and closed again with nothing to play:
  // no thread but the output's own is left (SDL's device thread wakes for every block).
  EXPECT_TRUE(waitUntil([&] { return !watch.deviceOpen(); }));
  EXPECT_EQ(watch.opens(), 1);
  EXPECT_TRUE(threadsComeTo(threadsBefore + 1));

  // Tones handed over as the channel starts them, each played out before the
  // next: every one finds the device closed, opens it, and reaches the
  // callback; rests in between do not open it.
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
      EXPECT_FALSE(watch.deviceOpen());
      continue;
    }
    ++pitched;
    EXPECT_TRUE(waitUntil([&] { return watch.tonesTaken() == pitched; }));
    EXPECT_GE(watch.delayAfterLastOpenMicros(), 0);
    EXPECT_TRUE(waitUntil([&] { return !watch.deviceOpen(); }));  // closed once played out
    EXPECT_EQ(watch.opens(), 1 + pitched);
    EXPECT_TRUE(threadsComeTo(threadsBefore + 1));
  }
  EXPECT_GE(watch.firstToneDelayMicros(), 0);

  // Tones back to back keep it open: one opening for the whole run of them.
  for (int k = 0; k < 4; ++k) audio->play(Tone{now + k * kOneTick, kOneTick, 37});
  EXPECT_TRUE(waitUntil([&] { return watch.tonesTaken() == pitched + 4; }));
  EXPECT_TRUE(waitUntil([&] { return !watch.deviceOpen(); }));
  EXPECT_EQ(watch.opens(), 1 + pitched + 1);

  audio.reset();
  EXPECT_FALSE(sdlMapped());  // SDL_Quit and unloaded at the end
  EXPECT_TRUE(threadsComeTo(threadsBefore));
}

}  // namespace
}  // namespace okq
