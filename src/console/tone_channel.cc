/*
 * Books when the tone ends, then hands it to any sink.
 */
#include "console/tone_channel.hh"

namespace okq {

void ToneChannel::start(const Tone& tone) {
  busyUntil_ = tone.startMicros + tone.lengthMicros;
  if (sink_ != nullptr) sink_->play(tone);
}

}  // namespace okq
