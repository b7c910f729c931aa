// What the console needs of the display: a place to show the screen, input
// keys, and the terminal handed to a child program while it runs. The
// terminal device, the Windows console device and the page's device draw
// through console/presenter.hh; the headless device of the tests keeps its
// frames.
// Time, files, the child's start and the shell are the Host's
// (console/host.hh).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "console/host.hh"
#include "console/key.hh"
#include "console/run_end.hh"
#include "console/text_screen.hh"

namespace okq {

inline constexpr int64_t kNoDeadline = INT64_MAX;

// What a wait for input saw besides keys.
enum class InputState { Open, Closed };

class Device : public ChildHandover {
 public:
  virtual ~Device() = default;

  // Brings the display up to date with the model.
  virtual void present(TextScreen& screen) = 0;

  // Waits until at least one key has arrived or the deadline (on the host's
  // monotonic clock) has passed; decoded keys are appended to keys. A
  // deadline in the past only collects what is already there. Closed means no key can ever come again
  // (the terminal hung up, the script ran out).
  virtual InputState waitForInput(int64_t deadlineMicros, std::vector<Key>& keys) = 0;

  virtual void ringBell() = 0;

  // How long a wait for a key that has nothing to deliver sleeps at most:
  // until the next moment the device changes what it shows by itself (the
  // terminal's blink phase). Input and signals wake it earlier.
  virtual int64_t idleWakeMicros(int64_t nowMicros) { return nowMicros + kIdleWakeMicros; }
  static constexpr int64_t kIdleWakeMicros = 250'000;

  // How many rows of the screen, from the top, the display shows: 25, or 24
  // where the terminal or window has no 25th row.
  virtual int rowsShown() const { return kRows; }

  // The exit status of a run whose input closed: 128 + the signal that ended
  // it, or 128 + SIGHUP when the terminal went away.
  virtual int closedExitStatus() const { return kExitHangup; }
};

}  // namespace okq
