// The library is looked for by its run-time name only (the one a program
// linked against SDL 2 would ask for), so any SDL 2 of the machine will do and
// no development package is needed to run. RTLD_LOCAL keeps its symbols, and
// those of the libraries it brings, out of the way of the program's own.
#include "sound/sdl_loader.hh"

#include <dlfcn.h>

namespace okq {
namespace {

constexpr const char* kLibraryName = "libSDL2-2.0.so.0";

template <typename Function>
bool bind(void* handle, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(handle, name));
  return function != nullptr;
}

}  // namespace

std::unique_ptr<SdlAudioLibrary> SdlAudioLibrary::load() {
  void* handle = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return nullptr;
  auto sdl = std::make_unique<SdlAudioLibrary>(Key{}, handle);
  const bool complete = bind(handle, "SDL_SetHint", sdl->setHint) &&
                        bind(handle, "SDL_LogSetOutputFunction", sdl->logSetOutputFunction) &&
                        bind(handle, "SDL_InitSubSystem", sdl->initSubSystem) &&
                        bind(handle, "SDL_QuitSubSystem", sdl->quitSubSystem) &&
                        bind(handle, "SDL_WasInit", sdl->wasInit) && bind(handle, "SDL_Quit", sdl->quit) &&
                        bind(handle, "SDL_OpenAudioDevice", sdl->openAudioDevice) &&
                        bind(handle, "SDL_CloseAudioDevice", sdl->closeAudioDevice) &&
                        bind(handle, "SDL_PauseAudioDevice", sdl->pauseAudioDevice);
  if (!complete) return nullptr;  // an SDL too old or not SDL at all: unloaded again
  return sdl;
}

// SDL_Quit has joined the threads that SDL started (the device's, the sound
// server client's) and taken back its thread-local data, so nothing runs in
// the library or in those it brought in when they are unmapped.
SdlAudioLibrary::~SdlAudioLibrary() { dlclose(handle_); }

}  // namespace okq
