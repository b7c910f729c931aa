// The hand-off of tones from the console's thread to the audio callback: a
// ring of fixed size with one producer (play) and one consumer (the callback),
// so that neither ever takes a lock or waits on the other. Each tone travels
// with the time it was handed over, from which the callback works out how much
// of it has already passed. Full means dropped: a tone is never worth a wait.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "console/tone_channel.hh"

namespace okq {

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

}  // namespace okq
