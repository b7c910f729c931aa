// The part of SDL 2's interface that the audio output calls, declared here
// rather than taken from SDL's development headers: SDL 2 keeps its binary
// interface fixed for the whole 2.x series, so these types, constants and
// function signatures hold for any libSDL2-2.0.so.0 a machine has, and the
// build needs nothing of SDL at all (its development package would bring the
// headers of X11, Wayland, OpenGL and the sound servers with it).
//
// The names are SDL's without the SDL_ prefix, in a namespace of their own;
// nothing is declared extern "C", since every function is looked up by its
// exported name (sdl_loader.cc) and called through a pointer of the type
// given here. Only little-endian machines are built for (the sample format
// below is SDL's native 16-bit one there).
#pragma once

#include <bit>
#include <cstdint>

namespace okq::sdl {

// SDL_stdinc.h: SDL_bool, a C enum of four bytes, passed and returned as an int.
enum Bool : int { False = 0, True = 1 };

// SDL.h: the subsystems of SDL_Init and its kin.
constexpr uint32_t kInitTimer = 0x00000001u;
constexpr uint32_t kInitAudio = 0x00000010u;
constexpr uint32_t kInitVideo = 0x00000020u;
constexpr uint32_t kInitJoystick = 0x00000200u;
constexpr uint32_t kInitHaptic = 0x00001000u;
constexpr uint32_t kInitGameController = 0x00002000u;
constexpr uint32_t kInitEvents = 0x00004000u;
constexpr uint32_t kInitSensor = 0x00008000u;
// SDL_INIT_EVERYTHING: SDL_WasInit of it is 0 once no subsystem is in use.
constexpr uint32_t kInitEverything = kInitTimer | kInitAudio | kInitVideo | kInitEvents | kInitJoystick |
                                     kInitHaptic | kInitGameController | kInitSensor;

// SDL_hints.h: the names of the hints set (SDL_HINT_* expand to these strings).
constexpr const char* kHintNoSignalHandlers = "SDL_NO_SIGNAL_HANDLERS";
constexpr const char* kHintAudioDeviceAppName = "SDL_AUDIO_DEVICE_APP_NAME";
constexpr const char* kHintAudioDeviceStreamName = "SDL_AUDIO_DEVICE_STREAM_NAME";

// SDL_log.h: the priority handed to a log output function.
enum LogPriority : int { LogVerbose = 1, LogDebug, LogInfo, LogWarn, LogError, LogCritical };
using LogOutputFunction = void (*)(void* userdata, int category, LogPriority priority, const char* message);

// SDL_audio.h.
using AudioFormat = uint16_t;
// AUDIO_S16LSB, which is AUDIO_S16SYS on a little-endian machine: signed
// (0x8000), little-endian (bit 12 clear), 16 bits a sample (0x10).
constexpr AudioFormat kAudioS16Sys = 0x8010;
static_assert(std::endian::native == std::endian::little, "kAudioS16Sys is the little-endian format");
using AudioCallback = void (*)(void* userdata, uint8_t* stream, int length);
using AudioDeviceID = uint32_t;

struct AudioSpec {
  int freq = 0;            // samples a second
  AudioFormat format = 0;  // the sample's type
  uint8_t channels = 0;
  uint8_t silence = 0;   // the value of a silent sample (set by SDL)
  uint16_t samples = 0;  // the block's length in sample frames
  uint16_t padding = 0;
  uint32_t size = 0;  // the block's length in bytes (set by SDL)
  AudioCallback callback = nullptr;
  void* userdata = nullptr;
};

// The functions called, as SDL exports them: each type with its name.
using SetHint = Bool (*)(const char* name, const char* value);
using LogSetOutputFunction = void (*)(LogOutputFunction callback, void* userdata);
using InitSubSystem = int (*)(uint32_t flags);
using QuitSubSystem = void (*)(uint32_t flags);
using WasInit = uint32_t (*)(uint32_t flags);
using Quit = void (*)();
using OpenAudioDevice = AudioDeviceID (*)(const char* device, int iscapture, const AudioSpec* desired,
                                          AudioSpec* obtained, int allowedChanges);
using CloseAudioDevice = void (*)(AudioDeviceID device);
using PauseAudioDevice = void (*)(AudioDeviceID device, int pauseOn);

}  // namespace okq::sdl
