// Whether this machine can have a sound output at all, decided from the file
// system alone before any sound library is loaded: an ALSA playback device,
// or the socket of a PulseAudio or PipeWire server. Where none shows, the
// tones stay silent and SDL, with everything it would map in, is never loaded.
#pragma once

#include <filesystem>

namespace okq {

// Where a sound output of the machine would show. A driver named in
// SDL_AUDIODRIVER (the dummy one among them) is taken at its word.
struct SoundPlaces {
  std::filesystem::path deviceDir = "/dev/snd";
  std::filesystem::path systemPulse = "/var/run/pulse/native";
  std::filesystem::path runtimeDir;  // $XDG_RUNTIME_DIR; empty when unset
  bool driverNamed = false;          // SDL_AUDIODRIVER set and not empty

  // The fixed places and what the environment says now.
  static SoundPlaces ofThisMachine();
};

// Whether any of the places holds a sound output. It looks at the file system.
bool soundMayExist(const SoundPlaces& places);

}  // namespace okq
