/*
 * Holds the run's first termination signal in a lock-free atomic that a signal handler may set; 0
 * means none.
 */
#include "console/posix/termination_signal.hh"

#include <atomic>

namespace okq {
namespace {

std::atomic<int> gTermination{0};
static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace

int pendingTerminationSignal() { return gTermination.load(); }

bool recordTerminationSignal(int signal) noexcept {
  int expected = 0;
  // Swaps only from 0, so a second signal returns false.
  return gTermination.compare_exchange_strong(expected, signal);
}

void clearTerminationSignal() noexcept { gTermination.store(0); }

}  // namespace okq
