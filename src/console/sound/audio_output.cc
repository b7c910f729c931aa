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
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <utility>

#include "console/sound/handoff_queue.hh"
#include "console/sound/quiet_stderr.hh"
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

}  // namespace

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
  close(device);
}

SDL_AudioDeviceID AudioOutput::Shared::open() {
  QuietStderr quiet;
  muteAlsaErrors();
  sdl->logSetOutputFunction(ignoreSdlLog, nullptr);
  // SIGINT and SIGTERM stay with the terminal's handlers, not SDL's.
  sdl->setHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  sdl->setHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "OKQUILL");
  sdl->setHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, "tones");
  if (sdl->initSubSystem(SDL_INIT_AUDIO) != 0) return 0;
  muteAlsaErrors();  // in case SDL loaded ALSA only now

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
    unmuteAlsaErrors();  // back to ALSA's own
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
  if (now == State::Unavailable) return;
  const bool pitched = tone.frequency > 0;
  // A rest while the device is paused is silence already.
  if (!pitched && shared_->paused.load(std::memory_order_acquire)) return;
  if (!shared_->queue.push({tone, steadyMicros()}) || !pitched) return;
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (shared_->paused.load(std::memory_order_relaxed)) shared_->tell();
}

AudioOutput::State AudioOutput::awaitSettled() {
  std::unique_lock lock(shared_->mutex);
  shared_->changed.wait(lock, [this] { return shared_->state.load() != State::Opening; });
  return shared_->state.load();
}

int64_t AudioOutput::tonesTaken() const { return shared_->taken.load(std::memory_order_relaxed); }

bool AudioOutput::playing() const { return !shared_->paused.load(std::memory_order_acquire); }

int64_t AudioOutput::starts() const { return shared_->starts.load(std::memory_order_relaxed); }

}  // namespace okq
