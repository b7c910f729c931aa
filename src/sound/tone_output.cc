// SDL is used for its audio subsystem alone: no video, no window, no events
// of ours. It is loaded, called and unloaded on the output's own thread; the
// audio callback runs on SDL's thread and shares with play() only a queue
// without locks and a few atomics, so play() never waits on the device.
//
// The output's thread stays on to open and close the device: an open device
// has a thread of SDL's that wakes for every block, sound or not, so it is
// open only while there is something to hear. The callback tells the thread
// when everything it was given has been rendered, play() when a tone with a
// pitch comes while the device is closed. Both only bump a word that the
// thread sleeps on, which never blocks them.
#include "sound/tone_output.hh"

#include <dlfcn.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <utility>

#include "sound/handoff_queue.hh"
#include "sound/quiet_stderr.hh"
#include "sound/sdl_loader.hh"
#include "sound/square_wave.hh"

namespace okq {
namespace {

constexpr int kSampleRate = 48'000;
constexpr uint16_t kBlockSamples = 512;  // about 11 ms between callbacks
// A tone handed over just before a callback lands this far into the stream;
// two blocks cover the callback's own jitter, so no head of a tone is cut.
constexpr int64_t kLeadSamples = 2 * kBlockSamples;
// What the device still holds once the callback has rendered the last of a
// tone: SDL's drivers keep two blocks (ALSA's buffer, PulseAudio's target
// length), so it stays open for three blocks of the size it was opened with,
// and a little more for the server or card, before it is closed.
constexpr int kTailBlocks = 3;
constexpr std::chrono::milliseconds kTailMargin{20};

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

void ignoreSdlLog(void*, int, sdl::LogPriority, const char*) {}

}  // namespace

struct ToneOutput::Shared {
  Shared(SoundPlaces where, SoundWatch* watching) : places(std::move(where)), watch(watching) {}

  const SoundPlaces places;
  SoundWatch* const watch;
  HandoffQueue queue;
  std::atomic<bool> unavailable{false};
  // Written by the output's thread alone.
  std::atomic<bool> deviceOpen{false};
  // Set by the callback once all it was given has been played out, cleared
  // when it is given a tone with a pitch.
  std::atomic<bool> silent{true};
  std::atomic<uint32_t> silences{0};  // how often it has been set
  std::atomic<bool> stopping{false};
  // What the output's thread sleeps on; bumped by whoever has news for it.
  std::atomic<uint32_t> news{0};

  // Loaded, used and unloaded by the output's thread alone.
  std::unique_ptr<SdlAudioLibrary> sdl;
  // Set up before the device opens; from then on only the callback touches these.
  std::optional<SquareWaveStream> stream;
  int64_t soundUntil = 0;  // the stream sample from which nothing it was given can sound
  std::chrono::microseconds tail{0};  // how long the device plays on after the callback's last block

  std::thread thread;

  void run();
  bool initialise();
  sdl::AudioDeviceID open();
  bool closeOnceHeard(sdl::AudioDeviceID device);
  void steer(sdl::AudioDeviceID device);
  void close(sdl::AudioDeviceID device);
  void settle(bool open);
  void tell() {
    news.fetch_add(1, std::memory_order_release);
    news.notify_one();
  }
  static void fill(void* userdata, uint8_t* bytes, int length);
};

void ToneOutput::Shared::run() {
  // SDL, and all it brings with it, is loaded only where a sound output can be.
  if (soundMayExist(places)) {
    QuietStderr quiet;
    sdl = SdlAudioLibrary::load();
  }
  if (!sdl) {
    settle(false);  // as with no device: no SDL on the machine
    return;
  }
  // Opened once at the start to know whether there is a device at all; the
  // banner's first tone, handed over a few milliseconds later, finds it open.
  const sdl::AudioDeviceID device = initialise() ? open() : 0;
  if (device == 0) {
    close(device);  // nothing to wait for: the run goes on in silence
    settle(false);
    return;
  }
  settle(true);
  steer(device);
}

bool ToneOutput::Shared::initialise() {
  QuietStderr quiet;
  muteAlsaErrors();
  sdl->logSetOutputFunction(ignoreSdlLog, nullptr);
  // SIGINT and SIGTERM stay with the terminal's handlers, not SDL's.
  sdl->setHint(sdl::kHintNoSignalHandlers, "1");
  sdl->setHint(sdl::kHintAudioDeviceAppName, "OKQUILL");
  sdl->setHint(sdl::kHintAudioDeviceStreamName, "tones");
  if (sdl->initSubSystem(sdl::kInitAudio) != 0) return false;
  muteAlsaErrors();  // in case SDL loaded ALSA only now
  stream.emplace(WaveFormat{kSampleRate}, kLeadSamples);
  return true;
}

// The device, started; 0 when it cannot be opened.
sdl::AudioDeviceID ToneOutput::Shared::open() {
  QuietStderr quiet;
  sdl::AudioSpec wanted{};
  wanted.freq = kSampleRate;
  wanted.format = sdl::kAudioS16Sys;
  wanted.channels = 1;
  wanted.samples = kBlockSamples;
  wanted.callback = fill;
  wanted.userdata = this;
  sdl::AudioSpec obtained{};
  // No changes allowed: SDL converts to whatever the device wants, and the
  // callback always gets the format above.
  const sdl::AudioDeviceID device = sdl->openAudioDevice(nullptr, 0, &wanted, &obtained, 0);
  if (device == 0) return 0;
  tail = std::chrono::microseconds(int64_t{kTailBlocks} * obtained.samples * 1'000'000 / std::max(obtained.freq, 1)) +
         kTailMargin;
  deviceOpen.store(true, std::memory_order_seq_cst);
  if (watch != nullptr) watch->deviceOpened();
  sdl->pauseAudioDevice(device, 0);
  return device;
}

// Once the callback has rendered all it was given and the device has had
// its tail, closes it unless a tone came meanwhile; whether it closed.
bool ToneOutput::Shared::closeOnceHeard(sdl::AudioDeviceID device) {
  const uint32_t silence = silences.load(std::memory_order_acquire);
  // A tone handed over meanwhile is taken by the callback, which goes on.
  std::this_thread::sleep_for(tail);
  if (!silent.load(std::memory_order_acquire) || silences.load(std::memory_order_acquire) != silence) return false;
  // Returns with the callback not running: nothing more is taken.
  sdl->pauseAudioDevice(device, 1);
  if (!queue.empty() || !silent.load(std::memory_order_acquire)) {
    sdl->pauseAudioDevice(device, 0);
    return false;
  }
  {
    QuietStderr quiet;
    sdl->closeAudioDevice(device);  // returns once SDL's thread has ended
  }
  deviceOpen.store(false, std::memory_order_seq_cst);
  if (watch != nullptr) watch->deviceClosed();
  // Pairs with the fence in play(): either it sees the device closed and
  // tells, or the look at the queue on the next round sees its tone.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  return true;
}

// Keeps the device open while there is something to hear, until the output stops.
void ToneOutput::Shared::steer(sdl::AudioDeviceID device) {
  for (;;) {
    // Read before looking, so that news arriving after the look wakes the wait below.
    const uint32_t seen = news.load(std::memory_order_acquire);
    if (stopping.load(std::memory_order_acquire)) break;
    if (device == 0) {
      if (!queue.empty()) {
        device = open();
        if (device == 0) {
          settle(false);  // the device has gone: the rest of the run is silent
          break;
        }
        continue;
      }
    } else if (silent.load(std::memory_order_acquire)) {
      if (closeOnceHeard(device)) device = 0;
      continue;
    }
    news.wait(seen, std::memory_order_acquire);
  }
  close(device);
}

void ToneOutput::Shared::close(sdl::AudioDeviceID device) {
  {
    QuietStderr quiet;
    if (device != 0) sdl->closeAudioDevice(device);  // returns once the callback has
    deviceOpen.store(false, std::memory_order_seq_cst);
    if (device != 0 && watch != nullptr) watch->deviceClosed();
    if (sdl->wasInit(sdl::kInitAudio) != 0) sdl->quitSubSystem(sdl::kInitAudio);
    // Nothing else of SDL is in use: let it free what it keeps (hints, error
    // texts, the thread-local data of this thread) and join its threads.
    if (sdl->wasInit(sdl::kInitEverything) == 0) {
      sdl->quit();
      freeAlsaConfiguration();
    }
    unmuteAlsaErrors();  // back to ALSA's own
  }
  sdl.reset();
}

void ToneOutput::Shared::settle(bool open) {
  unavailable.store(!open, std::memory_order_release);
  if (watch != nullptr) watch->settled(open);
}

void ToneOutput::Shared::fill(void* userdata, uint8_t* bytes, int length) {
  auto& self = *static_cast<Shared*>(userdata);
  SquareWaveStream& stream = *self.stream;
  const int64_t now = steadyMicros();
  HandoffQueue::Item item;
  int64_t taken = 0;
  while (self.queue.pop(item)) {
    stream.add(item.tone, now - item.handedOverMicros);
    if (item.tone.frequency <= 0) continue;
    if (self.watch != nullptr) self.watch->toneTaken(now - item.handedOverMicros);
    self.soundUntil = std::max(self.soundUntil, stream.soundEnd());
    ++taken;
  }
  if (taken != 0) self.silent.store(false, std::memory_order_release);
  stream.render(std::span(reinterpret_cast<int16_t*>(bytes), static_cast<std::size_t>(length) / 2));
  if (stream.position() >= self.soundUntil && self.queue.empty() &&
      !self.silent.exchange(true, std::memory_order_acq_rel)) {
    self.silences.fetch_add(1, std::memory_order_release);
    self.tell();
  }
}

ToneOutput::ToneOutput() : ToneOutput(SoundPlaces::ofThisMachine()) {}

ToneOutput::ToneOutput(SoundPlaces places, SoundWatch* watch)
    : shared_(std::make_unique<Shared>(std::move(places), watch)) {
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
    shared_->settle(false);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

ToneOutput::~ToneOutput() {
  shared_->stopping.store(true, std::memory_order_release);
  shared_->tell();
  if (shared_->thread.joinable()) shared_->thread.join();
}

void ToneOutput::play(const Tone& tone) {
  if (shared_->unavailable.load(std::memory_order_acquire)) return;
  const bool pitched = tone.frequency > 0;
  // A rest while the device is closed is silence already.
  if (!pitched && !shared_->deviceOpen.load(std::memory_order_acquire)) return;
  if (!shared_->queue.push({tone, steadyMicros()}) || !pitched) return;
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (!shared_->deviceOpen.load(std::memory_order_relaxed)) shared_->tell();
}

}  // namespace okq
