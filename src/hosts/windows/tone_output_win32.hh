// The tones made audible on Windows: a sink for the tone channel that plays
// each tone as a square wave through waveOut (winmm, part of every Windows),
// with the same sample stream as on Linux. The channel's clock keeps the
// timing; this only follows it, so nothing on screen ever waits for sound.
//
// The device is opened on a thread of its own, which also fills its buffers;
// with no device, or one that fails, the tones are not heard and nothing is
// shown. Buffers are queued only while a tone is due, so a silent program
// keeps no thread awake.
#pragma once

#include <windows.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "console/tone_channel.hh"
#include "sound/sound_watch.hh"

namespace okq {

class ToneOutput : public ToneSink {
 public:
  // clock: the monotonic clock the tones' start times are read on. A watch,
  // where one is given, outlives the output; it is told only how the device
  // settled.
  explicit ToneOutput(std::function<int64_t()> clock, SoundWatch* watch = nullptr);
  ~ToneOutput() override;
  ToneOutput(const ToneOutput&) = delete;
  ToneOutput& operator=(const ToneOutput&) = delete;

  // Never waits for the device: the tone is queued for the output's thread.
  void play(const Tone& tone) override;

 private:
  void run();
  void settle(bool open);

  std::function<int64_t()> clock_;
  SoundWatch* const watch_;
  std::mutex mutex_;
  bool unavailable_ = false;
  std::deque<Tone> handedOver_;
  bool stopping_ = false;
  HANDLE wake_;  // a tone handed over, a buffer played out, or the end
  std::thread thread_;
};

}  // namespace okq
