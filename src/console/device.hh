// What the console needs from the world outside the process: a place to show
// the screen, input keys, time, a way to run a child program and the host's
// files. There are
// three: the terminal device, the Windows console device (both draw through
// console/presenter.hh) and the headless device of the tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "console/child_result.hh"
#include "console/host_files.hh"
#include "console/key.hh"
#include "console/text_screen.hh"

namespace okq {

inline constexpr int64_t kNoDeadline = INT64_MAX;

// What a wait for input saw besides keys.
enum class InputState { Open, Closed };

class Device {
 public:
  virtual ~Device() = default;

  // A monotonic clock for waits, and local wall time for the screens' clock.
  virtual int64_t monotonicMicros() = 0;
  virtual int64_t microsSinceMidnight() = 0;

  // Brings the display up to date with the model.
  virtual void present(TextScreen& screen) = 0;

  // Waits until at least one key has arrived or the monotonic deadline has
  // passed; decoded keys are appended to keys. A deadline in the past only
  // collects what is already there. Closed means no key can ever come again
  // (the terminal hung up, the script ran out).
  virtual InputState waitForInput(int64_t deadlineMicros, std::vector<Key>& keys) = 0;

  // Runs argv[0] with the cursor where the model has it, its standard error
  // shown as it comes and its tail kept; returns when the child ends. Nothing
  // of it goes into the model. The next present repaints all.
  virtual ChildResult runChild(const std::vector<std::string>& argv, TextScreen& screen) = 0;

  virtual void ringBell() = 0;

  // The host's file system, for the console's text file.
  virtual HostFiles& files() = 0;

  // How long a wait for a key that has nothing to deliver sleeps at most:
  // until the next moment the device changes what it shows by itself (the
  // terminal's blink phase). Input and signals wake it earlier.
  virtual int64_t idleWakeMicros() { return monotonicMicros() + kIdleWakeMicros; }
  static constexpr int64_t kIdleWakeMicros = 250'000;

  // The exit status of a run whose input closed: 128 + the signal that ended
  // it, or 128 + SIGHUP when the terminal went away.
  virtual int closedExitStatus() const { return 129; }
};

}  // namespace okq
