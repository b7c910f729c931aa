// Six blocks of 10 ms go round between this thread and the device, so that
// 60 ms are queued while a tone sounds: waveOut on Windows has tens of
// milliseconds of its own latency and underruns on less. A tone
// lands two blocks after the block being rendered when it is handed over, the
// lead that covers the device's own latency, as on Linux.
#include "hosts/windows/tone_output_win32.hh"

#include <mmsystem.h>

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "console/ticks.hh"
#include "sound/square_wave.hh"

namespace okq {
namespace {

constexpr int kSampleRate = 48'000;
constexpr int kBlockSamples = kSampleRate / 100;
constexpr int64_t kLeadSamples = 2 * kBlockSamples;
constexpr size_t kBlocks = 6;
constexpr int kLeastQueuedMillis = 50;
static_assert(kBlocks * kBlockSamples * 1000 / kSampleRate >= kLeastQueuedMillis);

struct Block {
  std::array<int16_t, kBlockSamples> samples{};
  WAVEHDR header{};
  bool queued = false;
};

// What the output's thread owns while the device is open.
struct Playback {
  HWAVEOUT device = nullptr;
  SquareWaveStream stream{WaveFormat{kSampleRate}, kLeadSamples};
  std::array<Block, kBlocks> blocks{};
  int64_t soundUntil = 0;  // the stream sample after the last one due
};

}  // namespace

ToneOutput::ToneOutput(std::function<int64_t()> clock, SoundWatch* watch)
    : clock_(std::move(clock)), watch_(watch), wake_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
  thread_ = std::thread([this] { run(); });
}

ToneOutput::~ToneOutput() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  SetEvent(wake_);
  thread_.join();
  CloseHandle(wake_);
}

void ToneOutput::play(const Tone& tone) {
  {
    std::lock_guard lock(mutex_);
    if (unavailable_) return;
    handedOver_.push_back(tone);
  }
  SetEvent(wake_);
}

void ToneOutput::settle(bool open) {
  {
    std::lock_guard lock(mutex_);
    unavailable_ = !open;
    if (!open) handedOver_.clear();
  }
  if (watch_ != nullptr) watch_->settled(open);
}

void ToneOutput::run() {
  Playback playback;
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = 1;
  format.nSamplesPerSec = kSampleRate;
  format.wBitsPerSample = 16;
  format.nBlockAlign = 2;
  format.nAvgBytesPerSec = kSampleRate * 2;
  if (waveOutGetNumDevs() == 0 ||
      waveOutOpen(&playback.device, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(wake_), 0,
                  CALLBACK_EVENT) != MMSYSERR_NOERROR) {
    settle(false);
    return;
  }
  for (Block& block : playback.blocks) {
    block.header.lpData = reinterpret_cast<LPSTR>(block.samples.data());
    block.header.dwBufferLength = sizeof block.samples;
    waveOutPrepareHeader(playback.device, &block.header, sizeof block.header);
  }
  settle(true);

  for (;;) {
    WaitForSingleObject(wake_, INFINITE);
    std::deque<Tone> tones;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) break;
      tones.swap(handedOver_);
    }
    const int64_t now = clock_();
    for (const Tone& tone : tones) {
      playback.stream.add(tone, now - tone.startMicros);
      // A tone lands no later than two leads past the block now due.
      const int64_t end = playback.stream.position() + 2 * kLeadSamples + playback.stream.samplesIn(tone.lengthMicros);
      playback.soundUntil = std::max(playback.soundUntil, end);
    }
    for (Block& block : playback.blocks) {
      if (block.queued && (block.header.dwFlags & WHDR_DONE) == 0) continue;
      block.queued = false;
      if (playback.stream.position() >= playback.soundUntil) continue;  // nothing due: the device rests
      playback.stream.render(std::span<int16_t>(block.samples));
      if (waveOutWrite(playback.device, &block.header, sizeof block.header) == MMSYSERR_NOERROR) block.queued = true;
    }
  }
  waveOutReset(playback.device);
  for (Block& block : playback.blocks) waveOutUnprepareHeader(playback.device, &block.header, sizeof block.header);
  waveOutClose(playback.device);
}

}  // namespace okq
