/*
 * Supplies the run with its clocks, its signal events and its command shell; the Shell made by
 * shell() is handed back to endReading(), which picks how a child's exit status is read.
 */
#include "hosts/posix/posix_host.hh"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "console/ticks.hh"

namespace okq {
namespace {

// The POSIX shell's statuses for a command it could not find, and for one
// that a signal ended (128 + n).
constexpr int kShellNotFound = 127;
constexpr int kShellSignalBase = 128;

std::string signalWords(int signal) {
  const char* words = strsignal(signal);
  return words != nullptr ? words : "";
}

}  // namespace

std::unique_ptr<Host> newNativeHost() { return std::make_unique<PosixHost>(); }

// The first call installs the signal handlers, as constructing RunSignals does; it throws
// std::logic_error if another host's are still installed.
RunEvents& PosixHost::runEvents() {
  if (!signals_) signals_.emplace();
  return *signals_;
}

int64_t PosixHost::monotonicMicros() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * kMicrosPerSecond + now.tv_nsec / 1000;
}

int64_t PosixHost::microsSinceMidnight() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  // A leap second can give tm_sec 60; capped, 23:59:60 counts as 86399 seconds, so the result
  // stays below a full day.
  const int64_t seconds = (local.tm_hour * 60 + local.tm_min) * 60 + std::min(local.tm_sec, 59);
  return seconds * kMicrosPerSecond + now.tv_nsec / 1000;
}

Shell PosixHost::shell() {
  const char* comspec = std::getenv("COMSPEC");
  return Shell{comspec != nullptr ? comspec : ""};
}

EndReading PosixHost::endReading(const Shell& shell) {
  // The 127 and 128 + n readings belong to /bin/sh (130 is signal 2), so they are left unset for a
  // COMSPEC shell.
  if (shell.hasComspec()) return EndReading{.signalWords = signalWords};
  return EndReading{.notFoundStatus = kShellNotFound, .signalStatusBase = kShellSignalBase, .signalWords = signalWords};
}

}  // namespace okq
