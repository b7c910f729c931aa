// The console control handler: what Windows tells the process about the
// run (Ctrl+C or Ctrl+Break, a closing window, a logoff or shutdown), for
// whatever waits on the host (the console device, the child's supervisor).
// The handler runs on a thread of its own; it only records and sets the
// event, and holds a closing window open a moment so that the run can
// unwind and put the console back.
#pragma once

#include <windows.h>

#include <atomic>

namespace okq {

// Installed for its lifetime; one at a time.
class ConsoleControl {
 public:
  ConsoleControl();
  ~ConsoleControl();
  ConsoleControl(const ConsoleControl&) = delete;
  ConsoleControl& operator=(const ConsoleControl&) = delete;
};

namespace console_control {

// Set whenever the handler saw something; nullptr while none is installed.
HANDLE event();
// The breaks since the last call.
int takeBreaks();
// Forgets the breaks that came so far.
void clearBreaks();
bool breakPending();
// Whether the window is closing (or the user logs off, or the system shuts
// down): the run ends as on a hang-up.
bool closing();

}  // namespace console_control
}  // namespace okq
