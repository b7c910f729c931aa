// The tones made audible: a sink for the tone channel that plays each tone as
// a square wave on the machine's sound output (whichever of PipeWire,
// PulseAudio or ALSA is there, chosen at run time). The channel's clock keeps
// the timing; this only follows it, so nothing on screen ever waits for sound.
//
// The device is opened on a thread of its own, started at construction, so
// that the first tone is not held up by it; with no device, or one that fails,
// the tones are simply not heard and nothing is shown or printed. Where no
// sound output can exist at all, SDL is not even loaded. A tone handed over
// while the device is still opening waits with the time it was handed over:
// once the device runs, what is still ahead of it is played in step and what
// is already past is dropped.
//
// The device is open only while a tone sounds: once the last one has been
// played out, and the device has had the time to play what it still holds,
// it is closed, and the next tone with a pitch opens it again. Rests handed
// over while it is closed are not passed on, since silence needs no device.
// (It is opened once at the start, to know whether there is one; with no
// tone it closes again as after one.)
#pragma once

#include <memory>

#include "console/tone_channel.hh"
#include "sound/sound_places.hh"
#include "sound/sound_watch.hh"

namespace okq {

class ToneOutput : public ToneSink {
 public:
  // The environment is read here; the file system and SDL on the output's
  // thread. A watch, where one is given, outlives the output.
  ToneOutput();
  explicit ToneOutput(SoundPlaces places, SoundWatch* watch = nullptr);
  ~ToneOutput() override;
  ToneOutput(const ToneOutput&) = delete;
  ToneOutput& operator=(const ToneOutput&) = delete;

  // Never blocks: the tone is handed to the audio callback through a queue
  // without locks, and dropped if the queue is full or there is no device.
  void play(const Tone& tone) override;

 private:
  struct Shared;
  std::unique_ptr<Shared> shared_;
};

}  // namespace okq
