// SDL is used for its audio subsystem alone: no video, no window, no events
// of ours. It is loaded, called and unloaded on the output's own thread; the
// audio callback runs on SDL's thread and shares with play() only a queue
// without locks and a few atomics, so play() never waits on the device.
//
// The output's thread stays on to pause and restart the device: the callback
// tells it when everything it was given has been played out, play() when a
// tone with a pitch comes while the device is paused. Both only bump a word
// that the thread sleeps on, which never blocks them.
#include "console/sound/audio_output.hh"

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "console/sound/sdl_loader.hh"
#include "console/sound/square_wave.hh"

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

  // Safe from any thread, though only a hint away from the two ends.
  bool empty() const { return head_.load(std::memory_order_acquire) == tail_.load(std::memory_order_acquire); }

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

// ALSA keeps the configuration it read in a tree of its own for the next
// device, which SDL never frees. Once SDL is done with the library, and before
// it is unloaded, the tree goes too: unloaded, it would be lost.
void freeAlsaConfiguration() {
  void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_NOLOAD);
  if (alsa == nullptr) return;
  using Free = int (*)();
  if (auto free = reinterpret_cast<Free>(dlsym(alsa, "snd_config_update_free_global"))) free();
  dlclose(alsa);
}

void ignoreSdlLog(void*, int, SDL_LogPriority, const char*) {}

// ALSA's playback devices are /dev/snd/pcmC<card>D<device>p; the ones ending
// in c only record.
bool isPlaybackDevice(std::string_view name) {
  auto digitsFrom = [&name](std::size_t at) {
    std::size_t end = at;
    while (end < name.size() && name[end] >= '0' && name[end] <= '9') ++end;
    return end > at ? end : std::string_view::npos;
  };
  if (!name.starts_with("pcmC")) return false;
  const std::size_t card = digitsFrom(4);
  if (card == std::string_view::npos || card >= name.size() || name[card] != 'D') return false;
  const std::size_t device = digitsFrom(card + 1);
  return device != std::string_view::npos && name.substr(device) == "p";
}

bool isThere(const std::filesystem::path& path) {
  std::error_code error;
  return !path.empty() && std::filesystem::exists(path, error);
}

}  // namespace

SoundPlaces SoundPlaces::ofThisMachine() {
  SoundPlaces places;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) places.runtimeDir = runtime;
  const char* driver = std::getenv("SDL_AUDIODRIVER");
  places.driverNamed = driver != nullptr && *driver != '\0';
  return places;
}

bool soundMayExist(const SoundPlaces& places) {
  if (places.driverNamed) return true;
  if (isThere(places.systemPulse)) return true;
  if (!places.runtimeDir.empty() &&
      (isThere(places.runtimeDir / "pulse" / "native") || isThere(places.runtimeDir / "pipewire-0"))) {
    return true;
  }
  std::error_code error;
  for (std::filesystem::directory_iterator entry(places.deviceDir, error), end; !error && entry != end;
       entry.increment(error)) {
    if (isPlaybackDevice(entry->path().filename().native())) return true;
  }
  return false;
}

struct AudioOutput::Shared {
  explicit Shared(SoundPlaces where) : places(std::move(where)) {}

  const SoundPlaces places;
  HandoffQueue queue;
  std::atomic<State> state{State::Opening};
  std::atomic<int64_t> taken{0};
  std::atomic<int64_t> starts{0};
  // Written by the output's thread alone. A device opens paused.
  std::atomic<bool> paused{true};
  // Set by the callback once all it was given has been played out, cleared
  // when it is given a tone with a pitch.
  std::atomic<bool> silent{true};
  std::atomic<bool> stopping{false};
  // What the output's thread sleeps on; bumped by whoever has news for it.
  std::atomic<uint32_t> news{0};

  // Loaded, used and unloaded by the output's thread alone.
  std::unique_ptr<SdlAudioLibrary> sdl;
  // Set up before the device opens; from then on only the callback touches these.
  std::optional<SquareWaveStream> stream;
  int64_t soundUntil = 0;  // the stream sample from which nothing it was given can sound

  std::mutex mutex;
  std::condition_variable changed;
  std::thread thread;

  void run();
  SDL_AudioDeviceID open();
  void steer(SDL_AudioDeviceID device);
  void close(SDL_AudioDeviceID device);
  void settle(State settled);
  void tell() {
    news.fetch_add(1, std::memory_order_release);
    news.notify_one();
  }
  static void fill(void* userdata, Uint8* bytes, int length);
};

void AudioOutput::Shared::run() {
  // SDL, and all it brings with it, is loaded only where a sound output can be.
  if (soundMayExist(places)) {
    QuietStderr quiet;
    sdl = SdlAudioLibrary::load();
  }
  if (!sdl) {
    settle(State::Unavailable);  // as with no device: no SDL on the machine
    return;
  }
  const SDL_AudioDeviceID device = open();
  if (device == 0) {
    close(device);  // nothing to wait for: the run goes on in silence
    settle(State::Unavailable);
    return;
  }
  settle(State::Open);
  steer(device);
  state.store(State::Closed, std::memory_order_release);
  close(device);
}

SDL_AudioDeviceID AudioOutput::Shared::open() {
  QuietStderr quiet;
  setAlsaErrorHandler(ignoreAlsaError);
  sdl->logSetOutputFunction(ignoreSdlLog, nullptr);
  // SIGINT and SIGTERM stay with the terminal's handlers, not SDL's.
  sdl->setHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  sdl->setHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "OKQUILL");
  sdl->setHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, "tones");
  if (sdl->initSubSystem(SDL_INIT_AUDIO) != 0) return 0;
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
  const SDL_AudioDeviceID device = sdl->openAudioDevice(nullptr, 0, &wanted, &obtained, 0);
  if (device == 0) sdl->quitSubSystem(SDL_INIT_AUDIO);
  return device;
}

// Plays the device while there is something to hear, until the output stops.
void AudioOutput::Shared::steer(SDL_AudioDeviceID device) {
  for (;;) {
    // Read before looking, so that news arriving after the look wakes the wait below.
    const uint32_t seen = news.load(std::memory_order_acquire);
    if (stopping.load(std::memory_order_acquire)) return;
    if (paused.load(std::memory_order_relaxed)) {
      // A tone waiting, or one the callback took just before the pause.
      if (!queue.empty() || !silent.load(std::memory_order_acquire)) {
        silent.store(false, std::memory_order_relaxed);
        sdl->pauseAudioDevice(device, 0);
        paused.store(false, std::memory_order_seq_cst);
        starts.fetch_add(1, std::memory_order_relaxed);
        continue;
      }
    } else if (silent.load(std::memory_order_acquire)) {
      // Returns with the callback not running; what it rendered last still plays out.
      sdl->pauseAudioDevice(device, 1);
      paused.store(true, std::memory_order_seq_cst);
      // Pairs with the fence in play(): either it sees the pause and tells,
      // or the look above on the next round sees its tone.
      std::atomic_thread_fence(std::memory_order_seq_cst);
      continue;
    }
    news.wait(seen, std::memory_order_acquire);
  }
}

void AudioOutput::Shared::close(SDL_AudioDeviceID device) {
  {
    QuietStderr quiet;
    if (device != 0) {
      sdl->closeAudioDevice(device);  // returns once the callback has
      sdl->quitSubSystem(SDL_INIT_AUDIO);
    }
    // Nothing else of SDL is in use: let it free what it keeps (hints, error
    // texts, the thread-local data of this thread) and join its threads.
    if (sdl->wasInit(SDL_INIT_EVERYTHING) == 0) {
      sdl->quit();
      freeAlsaConfiguration();
    }
    setAlsaErrorHandler(nullptr);  // back to ALSA's own
  }
  sdl.reset();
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
  SquareWaveStream& stream = *self.stream;
  const int64_t now = steadyMicros();
  HandoffQueue::Item item;
  int64_t taken = 0;
  while (self.queue.pop(item)) {
    stream.add(item.tone, now - item.handedOverMicros);
    if (item.tone.frequency <= 0) continue;
    // The stream puts a tone's start no later than two leads past the block
    // about to be rendered (one for the hand-over, one for keeping a run in
    // step), so this bounds its end whether it was kept, cut or dropped.
    self.soundUntil = std::max(self.soundUntil, stream.position() + 2 * kLeadSamples +
                                                    stream.samplesIn(item.tone.lengthMicros) + 1);
    ++taken;
  }
  if (taken != 0) {
    self.taken.fetch_add(taken, std::memory_order_relaxed);
    self.silent.store(false, std::memory_order_release);
  }
  stream.render(std::span(reinterpret_cast<int16_t*>(bytes), static_cast<std::size_t>(length) / 2));
  if (stream.position() >= self.soundUntil && self.queue.empty() &&
      !self.silent.exchange(true, std::memory_order_acq_rel)) {
    self.tell();
  }
}

AudioOutput::AudioOutput() : AudioOutput(SoundPlaces::ofThisMachine()) {}

AudioOutput::AudioOutput(SoundPlaces places) : shared_(std::make_unique<Shared>(std::move(places))) {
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
  shared_->stopping.store(true, std::memory_order_release);
  shared_->tell();
  if (shared_->thread.joinable()) shared_->thread.join();
}

void AudioOutput::play(const Tone& tone) {
  const State now = shared_->state.load(std::memory_order_acquire);
  if (now == State::Unavailable || now == State::Closed) return;
  const bool pitched = tone.frequency > 0;
  // A rest while the device is paused is silence already.
  if (!pitched && shared_->paused.load(std::memory_order_acquire)) return;
  if (!shared_->queue.push({tone, steadyMicros()}) || !pitched) return;
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (shared_->paused.load(std::memory_order_relaxed)) shared_->tell();
}

AudioOutput::State AudioOutput::state() const { return shared_->state.load(std::memory_order_acquire); }

AudioOutput::State AudioOutput::awaitSettled() {
  std::unique_lock lock(shared_->mutex);
  shared_->changed.wait(lock, [this] { return shared_->state.load() != State::Opening; });
  return shared_->state.load();
}

int64_t AudioOutput::tonesTaken() const { return shared_->taken.load(std::memory_order_relaxed); }

bool AudioOutput::playing() const { return !shared_->paused.load(std::memory_order_acquire); }

int64_t AudioOutput::starts() const { return shared_->starts.load(std::memory_order_relaxed); }

}  // namespace okq
