// SDL's audio calls, from a library loaded at run time instead of linked.
// Linking it would map SDL and everything it depends on (the sound servers'
// client libraries, X11, Wayland, D-Bus, codecs) into every run, sound or
// not; loaded here it costs nothing until a sound output can exist, and a
// machine without SDL at all is simply a machine without sound.
//
// The types, constants and signatures are the project's own declarations of
// SDL 2's stable interface (sdl2_interface.hh), so no SDL headers are needed
// to build; the functions themselves are looked up by name. Only the audio
// output uses this, and only from its own thread.
#pragma once

#include "sound/sdl2_interface.hh"

#include <memory>

namespace okq {

class SdlAudioLibrary {
 public:
  // The library and every function below, or nothing when the library or any
  // of them is missing.
  static std::unique_ptr<SdlAudioLibrary> load();

 private:
  struct Key {
    explicit Key() = default;
  };

 public:
  // Only load() makes one, since only it has a Key.
  SdlAudioLibrary(Key, void* handle) : handle_(handle) {}
  // Unloads the library: after SDL_Quit, with no call of SDL still running.
  ~SdlAudioLibrary();
  SdlAudioLibrary(const SdlAudioLibrary&) = delete;
  SdlAudioLibrary& operator=(const SdlAudioLibrary&) = delete;

  sdl::SetHint setHint = nullptr;
  sdl::LogSetOutputFunction logSetOutputFunction = nullptr;
  sdl::InitSubSystem initSubSystem = nullptr;
  sdl::QuitSubSystem quitSubSystem = nullptr;
  sdl::WasInit wasInit = nullptr;
  sdl::Quit quit = nullptr;
  sdl::OpenAudioDevice openAudioDevice = nullptr;
  sdl::CloseAudioDevice closeAudioDevice = nullptr;
  sdl::PauseAudioDevice pauseAudioDevice = nullptr;

 private:
  void* handle_;
};

}  // namespace okq
