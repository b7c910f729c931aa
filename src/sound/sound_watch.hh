// What a sound output tells whoever watches it: whether its device opened at
// the start, when the device opens and closes, and each tone with a pitch as
// the device takes it. Nothing in the program watches; the benchmark and the
// tests do, to see what cannot be heard. The calls come from the output's own
// threads (toneTaken from the audio callback), so a watcher returns at once.
#pragma once

#include <cstdint>

namespace okq {

class SoundWatch {
 public:
  virtual ~SoundWatch() = default;
  // Once, when the device has opened or is known to be unavailable.
  virtual void settled(bool open) = 0;
  virtual void deviceOpened() {}
  virtual void deviceClosed() {}
  // A tone with a pitch reached the device, `waitedMicros` after it was handed over.
  virtual void toneTaken(int64_t /*waitedMicros*/) {}
};

}  // namespace okq
