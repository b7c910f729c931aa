// The run's events: what comes to the whole process from outside while it
// runs, as the host delivers it (POSIX signals, Windows console control
// events). The host installs what catches them once, whatever the device,
// and keeps only notes that a wait reads; a device reads them here, wakes on
// them beside its input, and registers what puts its display back when the
// process has to end inside a handler.
//
// An event is acted on between two frames, never in the middle of one: a
// handler only records it and wakes the wait. Only three outcomes end the
// process inside a handler, each after the device's emergency restore (and
// the removal of the unfinished text file): a crash, a termination signal
// that insists, and a signal that ends the run as itself (a quit, which may
// leave a core).
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>

namespace okq {

// What a device does inside a handler that ends the process: puts the
// display back as the run found it. On POSIX it must be async-signal-safe.
using EmergencyRestore = void (*)() noexcept;

class RunEvents {
 public:
  virtual ~RunEvents() = default;

  // The signal that ends the run (a termination or a hang-up from outside;
  // on Windows a closing window reads as SIGHUP), or 0. The run ends with
  // 128 + its number once the device and the run have unwound.
  virtual int endingSignal() const = 0;
  // The breaks (Windows: Ctrl+C, Ctrl+Break) since the last call; a device
  // that reads keys types each as Ctrl+C. A POSIX terminal gives Ctrl+C as
  // a byte: none here.
  virtual int takeBreaks() { return 0; }
  // A stop asked for (SIGTSTP) and a continue (SIGCONT) since the last call;
  // hosts without stops have neither.
  virtual bool takeStopRequest() { return false; }
  virtual bool takeContinued() { return false; }
  // Whether the display's size may have changed (SIGWINCH) since the last
  // call; a Windows console reports that among its input records instead.
  virtual bool takeResize() { return false; }
  // Stops the run as the terminal's suspend key would and returns once it is
  // continued.
  virtual void stopUntilContinued() {}
  // Whether a stop asked for is the run's to carry out (while the device's
  // own modes are in force) or takes its normal action.
  virtual void setStopHandled(bool /*handled*/) {}

  // What a wait watches beside the device's input: a descriptor that becomes
  // readable (POSIX) or an event that is set (Windows, a HANDLE) when an
  // event came, so that none is missed between a check and the wait; -1 where
  // there is none. Drain it before the next wait.
  virtual std::intptr_t wakeHandle() const = 0;
  virtual void drainWake() {}

  // The device's restore for an end inside a handler; nullptr: none.
  virtual void setEmergencyRestore(EmergencyRestore restore) = 0;
};

// The events of a host where nothing comes from outside (the page, the
// headless device's virtual host): no signal, no wake.
class NoRunEvents final : public RunEvents {
 public:
  int endingSignal() const override { return 0; }
  std::intptr_t wakeHandle() const override { return -1; }
  void setEmergencyRestore(EmergencyRestore) override {}
};

// Milliseconds for a wait from now until the wake time (both on the
// monotonic clock, in microseconds; INT64_MAX: for ever, which is -1),
// rounded up so that a wake never comes early and turns into a busy loop.
inline int64_t waitMillis(int64_t now, int64_t wake) {
  if (wake == INT64_MAX) return -1;
  if (wake <= now) return 0;
  return (wake - now + 999) / 1000;
}

// The same for poll(): -1 for ever, and never past what an int holds.
inline int pollMillis(int64_t now, int64_t wake) {
  return static_cast<int>(std::min<int64_t>(waitMillis(now, wake), INT_MAX));
}

// The same for a wait whose "for ever" is a value of its own (Windows'
// INFINITE), every other wait kept below it.
inline uint32_t waitMillisOr(int64_t now, int64_t wake, uint32_t forever) {
  const int64_t millis = waitMillis(now, wake);
  if (millis < 0) return forever;
  return static_cast<uint32_t>(std::min<int64_t>(millis, forever - 1));
}

}  // namespace okq
