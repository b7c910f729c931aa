// A watch on a sound output that counts what it is told, for the tests and
// the benchmark: whether the device opened at the start, how often it has
// opened, whether it is open now, how many tones with a pitch it has taken,
// and how long the first of them waited, after the first opening and after
// the latest.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

#include "sound/sound_watch.hh"

namespace okq::testkit {

class CountingSoundWatch : public SoundWatch {
 public:
  void settled(bool open) override {
    {
      std::lock_guard lock(mutex_);
      open_ = open;
    }
    changed_.notify_all();
  }
  void deviceOpened() override {
    delayPending_.store(true);
    deviceOpen_.store(true);
    opens_.fetch_add(1);
  }
  void deviceClosed() override { deviceOpen_.store(false); }
  void toneTaken(int64_t waitedMicros) override {
    if (delayPending_.exchange(false)) {
      delayAfterOpen_.store(waitedMicros);
      int64_t none = -1;
      firstToneDelay_.compare_exchange_strong(none, waitedMicros);
    }
    taken_.fetch_add(1);
  }

  // Waits until the device is open or known to be unavailable; whether it opened.
  bool awaitSettled() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return open_.has_value(); });
    return *open_;
  }
  int64_t tonesTaken() const { return taken_.load(); }
  bool deviceOpen() const { return deviceOpen_.load(); }
  int64_t opens() const { return opens_.load(); }
  // -1 before any tone.
  int64_t firstToneDelayMicros() const { return firstToneDelay_.load(); }
  int64_t delayAfterLastOpenMicros() const { return delayAfterOpen_.load(); }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<bool> open_;
  std::atomic<bool> deviceOpen_{false};
  std::atomic<bool> delayPending_{false};
  std::atomic<int64_t> opens_{0};
  std::atomic<int64_t> taken_{0};
  std::atomic<int64_t> firstToneDelay_{-1};
  std::atomic<int64_t> delayAfterOpen_{-1};
};

}  // namespace okq::testkit
