// The tones in a browser page: each tone of the channel rendered as the same
// square wave as on Linux (sound/square_wave.hh) and handed to the
// page, which schedules it on Web Audio at its place on the channel's clock.
// Where the browser has no audio, or the page could not start it, the tones
// keep their time, unheard.
#pragma once

#include <vector>

#include "console/host.hh"
#include "console/tone_channel.hh"

namespace okq {

class ToneOutput : public ToneSink {
 public:
  // The host's clock is the channel's.
  explicit ToneOutput(Host& host);
  void play(const Tone& tone) override;

 private:
  Host& host_;
  int sampleRate_ = 0;  // 0: no audio in this page
  std::vector<float> samples_;
};

}  // namespace okq
