// The tone channel: one tone at a time, each started when the one before it
// has ended. The channel's clock decides when a tone starts and ends; whatever
// makes the sound follows it through a sink.
#pragma once

#include <cstdint>

namespace okq {

struct Tone {
  int64_t startMicros = 0;
  int64_t lengthMicros = 0;
  int frequency = 0;  // 0 is a silent rest
};

class ToneSink {
 public:
  virtual ~ToneSink() = default;
  virtual void play(const Tone& tone) = 0;
};

class ToneChannel {
 public:
  // When the tone now sounding ends (0 when none has played).
  int64_t busyUntil() const { return busyUntil_; }

  // Starts a tone at startMicros, which the caller has made no earlier than busyUntil().
  void start(const Tone& tone) {
    busyUntil_ = tone.startMicros + tone.lengthMicros;
    if (sink_ != nullptr) sink_->play(tone);
  }

  void setSink(ToneSink* sink) { sink_ = sink; }

 private:
  int64_t busyUntil_ = 0;
  ToneSink* sink_ = nullptr;
};

}  // namespace okq
