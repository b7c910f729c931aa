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

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "console/tone_channel.hh"

namespace okq {

class WaveOutput : public ToneSink {
 public:
  enum class State { Opening, Open, Unavailable };

  // clock: the monotonic clock the tones' start times are read on.
  explicit WaveOutput(std::function<int64_t()> clock);
  ~WaveOutput() override;
  WaveOutput(const WaveOutput&) = delete;
  WaveOutput& operator=(const WaveOutput&) = delete;

  // Never waits for the device: the tone is queued for the output's thread.
  void play(const Tone& tone) override;

  // Waits until the device is open or known to be unavailable.
  State awaitSettled();

 private:
  void run();
  void settle(State state);

  std::function<int64_t()> clock_;
  std::mutex mutex_;
  std::condition_variable settled_;
  State state_ = State::Opening;
  std::deque<Tone> handedOver_;
  bool stopping_ = false;
  HANDLE wake_;  // a tone handed over, a buffer played out, or the end
  std::thread thread_;
};

}  // namespace okq
