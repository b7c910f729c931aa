// SDL's audio calls, from a library loaded at run time instead of linked.
// Linking it would map SDL and everything it depends on (the sound servers'
// client libraries, X11, Wayland, D-Bus, codecs) into every run, sound or
// not; loaded here it costs nothing until a sound output can exist, and a
// machine without SDL at all is simply a machine without sound.
//
// The SDL headers give the types, constants and declarations; the functions
// themselves are looked up by name. Only the audio output uses this, and only
// from its own thread.
#pragma once

#include <SDL.h>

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

  decltype(&::SDL_SetHint) setHint = nullptr;
  decltype(&::SDL_LogSetOutputFunction) logSetOutputFunction = nullptr;
  decltype(&::SDL_InitSubSystem) initSubSystem = nullptr;
  decltype(&::SDL_QuitSubSystem) quitSubSystem = nullptr;
  decltype(&::SDL_WasInit) wasInit = nullptr;
  decltype(&::SDL_Quit) quit = nullptr;
  decltype(&::SDL_OpenAudioDevice) openAudioDevice = nullptr;
  decltype(&::SDL_CloseAudioDevice) closeAudioDevice = nullptr;
  decltype(&::SDL_PauseAudioDevice) pauseAudioDevice = nullptr;

 private:
  void* handle_;
};

}  // namespace okq
