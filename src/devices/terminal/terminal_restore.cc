// The emergency restore sees only the plain statics below (lock-free atomics,
// and a saved termios and a byte buffer that are written only while it is
// disarmed), so everything it touches is safe to use at any moment.
#include "devices/terminal/terminal_restore.hh"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>

namespace okq {
namespace {

static_assert(std::atomic<int>::is_always_lock_free);

// What the emergency restore needs. The plain ones change only while it is
// disarmed; the fences keep the compiler from moving those writes past the
// flag, which is all a handler on this same thread needs.
std::atomic<int> gArmed{0};
int gTtyFd = -1;
termios gOriginal{};
int gOriginalFlags = 0;
std::atomic<int> gNonBlockingFd{-1};  // set while O_NONBLOCK is set on a shared descriptor
std::atomic<int> gOutFd{-1};
char gReset[512];
size_t gResetLength = 0;

}  // namespace

void emergencyTerminalRestore() noexcept {
  if (gArmed.load() == 0) return;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  // While an archiver that asks has the terminal the program is in the
  // background, where changing the modes (or, with tostop, writing) would
  // stop it here for good.
  const TerminalStopHeld held;
  tcsetattr(gTtyFd, TCSANOW, &gOriginal);
  tcflush(gTtyFd, TCIFLUSH);
  if (const int fd = gNonBlockingFd.load(); fd >= 0) fcntl(fd, F_SETFL, gOriginalFlags);
  if (const int fd = gOutFd.load(); fd >= 0 && gResetLength > 0) {
    [[maybe_unused]] ssize_t n = write(fd, gReset, gResetLength);
  }
}

TerminalStopHeld::TerminalStopHeld() noexcept {
  sigset_t ttou;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &previous_);
}

TerminalStopHeld::~TerminalStopHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

namespace terminal_restore {

void setRestoreModes(int ttyFd, const termios& original, int originalFlags) {
  const int armed = gArmed.exchange(0);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  gTtyFd = ttyFd;
  gOriginal = original;
  gOriginalFlags = originalFlags;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  gArmed.store(armed);
}

void setNonBlockingFd(int fd) { gNonBlockingFd.store(fd); }

void setEmergencyReset(int outFd, std::string_view bytes) {
  const int armed = gArmed.exchange(0);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  gOutFd.store(outFd);
  gResetLength = std::min(bytes.size(), sizeof gReset);
  std::memcpy(gReset, bytes.data(), gResetLength);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  gArmed.store(armed);
}

void setArmed(bool armed) {
  std::atomic_signal_fence(std::memory_order_seq_cst);
  gArmed.store(armed ? 1 : 0);
}

void clear() {
  setArmed(false);
  gNonBlockingFd.store(-1);
  gOutFd.store(-1);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  gResetLength = 0;
}

}  // namespace terminal_restore
}  // namespace okq
