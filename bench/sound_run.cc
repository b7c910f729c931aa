// The banner's nine tones through the audio output of this build, in this process, with SDL's disk
// driver standing in for a sound device: it writes every sample the device is given to a file, so the
// file shows where each tone landed and what silence came between them. Each pass plays the nine tones
// one clock tick apart in real time, as the console hands them over, first on an output just made (the
// device opened at the start) and then once it has closed again (opened when the tone is queued).
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <optional>
#include <thread>

#include "bench/runs.hh"
#include "counting_sound_watch.hh"
#include "sound/tone_output.hh"

namespace okq::bench {
namespace {

constexpr int kSampleRate = 48'000;  // what the output asks for; the disk driver takes it as it is
constexpr int64_t kTickMicros = 54'945;
constexpr int kBannerTones = 9;

// The gaps of silence between the first and the last sample that sounds, and how much sounds.
void readTones(const std::string& file, BannerPass& pass) {
  std::ifstream in(file, std::ios::binary);
  std::vector<int16_t> samples;
  int16_t sample = 0;
  while (in.read(reinterpret_cast<char*>(&sample), sizeof sample)) samples.push_back(sample);
  size_t first = 0;
  while (first < samples.size() && samples[first] == 0) ++first;
  size_t last = samples.size();
  while (last > first && samples[last - 1] == 0) --last;
  const double tickSamples = static_cast<double>(kTickMicros) * kSampleRate / 1e6;
  size_t sounding = 0;
  for (size_t i = first; i < last;) {
    if (samples[i] != 0) {
      ++sounding;
      ++i;
      continue;
    }
    size_t end = i;
    while (end < last && samples[end] == 0) ++end;
    // A square wave never passes through 0: a zero is silence, so the gap comes before the tone
    // whose place in the run its end is nearest.
    const int before = static_cast<int>(std::lround(static_cast<double>(end - first) / tickSamples)) + 1;
    pass.gaps.push_back({before, static_cast<double>(end - i) * 1000.0 / kSampleRate});
    i = end;
  }
  pass.soundMillis = static_cast<double>(sounding) * 1000.0 / kSampleRate;
  pass.ok = sounding > 0;
}

// Hands the nine tones over as the console would, each when the one before it ends.
void playBanner(ToneOutput& audio) {
  const auto start = std::chrono::steady_clock::now();
  for (int k = 0; k < kBannerTones; ++k) {
    std::this_thread::sleep_until(start + std::chrono::microseconds(k * kTickMicros));
    audio.play(Tone{k * kTickMicros, kTickMicros, 37});
  }
}

bool awaitClosed(const testkit::CountingSoundWatch& audio, int64_t tones) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < giveUp) {
    if (audio.tonesTaken() == tones && !audio.deviceOpen()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Once the device has closed after `tones` tones in all, the pass's figures from the driver's file,
// with the first tone's delay of the output's first opening or of its latest.
bool takePass(const testkit::CountingSoundWatch& audio, const std::string& file, int64_t tones, bool latestOpening,
              std::vector<BannerPass>& passes, std::string& failure) {
  if (!awaitClosed(audio, tones)) {
    failure = "the device was not closed after " + std::to_string(tones) + " tones";
    return false;
  }
  const int64_t delayMicros = latestOpening ? audio.delayAfterLastOpenMicros() : audio.firstToneDelayMicros();
  BannerPass pass;
  pass.firstToneDelayMillis = static_cast<double>(delayMicros) / 1000.0;
  readTones(file, pass);
  passes.push_back(pass);
  return true;
}

}  // namespace

SoundFigures measureSound(const std::string& scratchDirectory, int passes) {
  SoundFigures figures;
  const std::string file = scratchDirectory + "/tones.raw";
  ::setenv("SDL_AUDIODRIVER", "disk", 1);
  ::setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  for (int pass = 0; pass < passes && figures.failure.empty(); ++pass) {
    testkit::CountingSoundWatch watch;
    ToneOutput audio(SoundPlaces::ofThisMachine(), &watch);
    playBanner(audio);  // as the banner does, while the output may still be opening the device
    if (!watch.awaitSettled()) {
      figures.failure = "the disk driver's device did not open";
      break;
    }
    if (!takePass(watch, file, kBannerTones, false, figures.atStart, figures.failure)) break;
    playBanner(audio);
    takePass(watch, file, 2 * kBannerTones, true, figures.afterClose, figures.failure);
  }
  ::unsetenv("SDL_AUDIODRIVER");
  ::unsetenv("SDL_DISKAUDIOFILE");
  return figures;
}

}  // namespace okq::bench
