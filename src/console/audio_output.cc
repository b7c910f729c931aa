// SDL is used for its audio subsystem alone: no video, no window, no events
// of ours. Every SDL call is made on the output's own thread; the audio
// callback runs on SDL's thread and shares with play() only a queue without
// locks and a few atomics, so play() never waits on the device.
#include "console/audio_output.hh"

#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <optional>
#include <span>
#include <system_error>
#include <thread>

#include "console/square_wave.hh"

namespace okq {
namespace {

constexpr int kSampleRate = 48'000;
constexpr Uint16 kBlockSamples = 512;  // about 11 ms between callbacks
// A tone handed over just before a callback lands this far into the stream;
// two blocks cover the callback's own jitter, so no head of a tone is cut.
constexpr int64_t kLeadSamples = 2 * kBlockSamples;

int64_t steadyMicros() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// One producer (play, on the console's thread) and one consumer (the audio
// callback). Full means dropped: a tone is never worth a wait.
class HandoffQueue {
 public:
  struct Item {
    Tone tone;
    int64_t handedOverMicros = 0;
  };

  bool push(const Item& item) {
    const uint32_t head = head_.load(std::memory_order_relaxed);
    if (head - tail_.load(std::memory_order_acquire) == kCapacity) return false;
    items_[head % kCapacity] = item;
    head_.store(head + 1, std::memory_order_release);
    return true;
  }

  bool pop(Item& item) {
    const uint32_t tail = tail_.load(std::memory_order_relaxed);
    if (tail == head_.load(std::memory_order_acquire)) return false;
    item = items_[tail % kCapacity];
    tail_.store(tail + 1, std::memory_order_release);
    return true;
  }

 private:
  static constexpr uint32_t kCapacity = 64;  // divides 2^32, so the counters may wrap
  std::array<Item, kCapacity> items_{};
  std::atomic<uint32_t> head_{0};
  std::atomic<uint32_t> tail_{0};
};

// The libraries under SDL write their complaints straight to stderr (ALSA's
// "cannot find card" on a machine without sound, JACK's "cannot connect"),
// which would land in the middle of the full-screen display. While SDL opens
// or closes the device, stderr is /dev/null.
class QuietStderr {
 public:
  QuietStderr() {
    std::fflush(stderr);
    saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0 && dup2(null, STDERR_FILENO) >= 0) {
      close(null);
      return;
    }
    if (null >= 0) close(null);
    if (saved_ >= 0) close(saved_);
    saved_ = -1;
  }
  ~QuietStderr() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_ = -1;
};

// ALSA can also complain while it plays (an underrun), so its error handler is
// silenced for as long as the device is in use. The library is looked up only
// if SDL has already loaded it.
using AlsaErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);

void ignoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

void setAlsaErrorHandler(AlsaErrorHandler handler) {
  void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_NOLOAD);
  if (alsa == nullptr) return;
  using Setter = int (*)(AlsaErrorHandler);
  if (auto set = reinterpret_cast<Setter>(dlsym(alsa, "snd_lib_error_set_handler"))) set(handler);
  dlclose(alsa);
}

void ignoreSdlLog(void*, int, SDL_LogPriority, const char*) {}

}  // namespace

struct AudioOutput::Shared {
  HandoffQueue queue;
  std::atomic<State> state{State::Opening};
  std::atomic<int64_t> taken{0};
  // Set up before the device opens; from then on only the callback touches it.
  std::optional<SquareWaveStream> stream;

  std::mutex mutex;
  std::condition_variable changed;
  bool stopping = false;
  std::thread thread;

  void run();
  SDL_AudioDeviceID open();
  void close(SDL_AudioDeviceID device);
  void settle(State settled);
  static void fill(void* userdata, Uint8* bytes, int length);
};

void AudioOutput::Shared::run() {
  const SDL_AudioDeviceID device = open();
  if (device == 0) {
    close(device);  // nothing to wait for: the run goes on in silence
    settle(State::Unavailable);
    return;
  }
  SDL_PauseAudioDevice(device, 0);
  settle(State::Open);
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [this] { return stopping; });
  }
  state.store(State::Closed, std::memory_order_release);
  close(device);
}

SDL_AudioDeviceID AudioOutput::Shared::open() {
  QuietStderr quiet;
  setAlsaErrorHandler(ignoreAlsaError);
  SDL_LogSetOutputFunction(ignoreSdlLog, nullptr);
  // SIGINT and SIGTERM stay with the terminal's handlers, not SDL's.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "OKQUILL");
  SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, "tones");
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return 0;
  setAlsaErrorHandler(ignoreAlsaError);  // in case SDL loaded ALSA only now

  stream.emplace(WaveFormat{kSampleRate}, kLeadSamples);
  SDL_AudioSpec wanted{};
  wanted.freq = kSampleRate;
  wanted.format = AUDIO_S16SYS;
  wanted.channels = 1;
  wanted.samples = kBlockSamples;
  wanted.callback = fill;
  wanted.userdata = this;
  SDL_AudioSpec obtained{};
  // No changes allowed: SDL converts to whatever the device wants, and the
  // callback always gets the format above.
  const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
  if (device == 0) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  return device;
}

void AudioOutput::Shared::close(SDL_AudioDeviceID device) {
  QuietStderr quiet;
  if (device != 0) {
    SDL_CloseAudioDevice(device);  // returns once the callback has
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  // Nothing else of SDL is in use: let it free what it keeps (hints, error texts).
  if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
  setAlsaErrorHandler(nullptr);  // back to ALSA's own
}

void AudioOutput::Shared::settle(State settled) {
  {
    std::lock_guard lock(mutex);
    state.store(settled, std::memory_order_release);
  }
  changed.notify_all();
}

void AudioOutput::Shared::fill(void* userdata, Uint8* bytes, int length) {
  auto& self = *static_cast<Shared*>(userdata);
  const int64_t now = steadyMicros();
  HandoffQueue::Item item;
  int64_t taken = 0;
  while (self.queue.pop(item)) {
    self.stream->add(item.tone, now - item.handedOverMicros);
    ++taken;
  }
  if (taken != 0) self.taken.fetch_add(taken, std::memory_order_relaxed);
  self.stream->render(std::span(reinterpret_cast<int16_t*>(bytes), static_cast<std::size_t>(length) / 2));
}

AudioOutput::AudioOutput() : shared_(std::make_unique<Shared>()) {
  // The thread, and the ones SDL starts from it, take no signals of the run:
  // interrupts and resizes belong to the console's thread, and a broken pipe
  // to a sound server becomes an error there instead of the end of the run.
  sigset_t blocked;
  sigset_t previous;
  sigfillset(&blocked);
  for (int synchronous : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS}) sigdelset(&blocked, synchronous);
  pthread_sigmask(SIG_BLOCK, &blocked, &previous);
  try {
    shared_->thread = std::thread([shared = shared_.get()] { shared->run(); });
  } catch (const std::system_error&) {
    shared_->settle(State::Unavailable);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

AudioOutput::~AudioOutput() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
  }
  shared_->changed.notify_all();
  if (shared_->thread.joinable()) shared_->thread.join();
}

void AudioOutput::play(const Tone& tone) {
  const State now = shared_->state.load(std::memory_order_acquire);
  if (now == State::Unavailable || now == State::Closed) return;
  shared_->queue.push({tone, steadyMicros()});
}

AudioOutput::State AudioOutput::state() const { return shared_->state.load(std::memory_order_acquire); }

AudioOutput::State AudioOutput::awaitSettled() {
  std::unique_lock lock(shared_->mutex);
  shared_->changed.wait(lock, [this] { return shared_->state.load() != State::Opening; });
  return shared_->state.load();
}

int64_t AudioOutput::tonesTaken() const { return shared_->taken.load(std::memory_order_relaxed); }

}  // namespace okq
