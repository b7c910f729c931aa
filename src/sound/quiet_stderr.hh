// Keeping the sound libraries' complaints off the screen. The libraries under
// SDL write straight to stderr (ALSA's "cannot find card" on a machine without
// sound, JACK's "cannot connect"), which would land in the middle of the
// full-screen display. While SDL opens or closes the device, stderr is
// /dev/null; and as ALSA can also complain while it plays (an underrun), its
// error handler is silenced for as long as the device is in use.
#pragma once

namespace okq {

// stderr goes to /dev/null for the guard's lifetime; where that cannot be
// arranged, it is left as it is.
class QuietStderr {
 public:
  QuietStderr();
  ~QuietStderr();
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_ = -1;
};

// ALSA's error handler set to one that ignores everything, or back to ALSA's
// own. The library is looked up only if SDL has already loaded it.
void muteAlsaErrors();
void unmuteAlsaErrors();

}  // namespace okq
