// The console control handler: what Windows tells the process about the
// run (Ctrl+C or Ctrl+Break, a closing window, a logoff or shutdown), for
// whatever waits on the host (the console device, the child's supervisor).
// The handler runs on a thread of its own; it only records and sets the
// event, and holds a closing window open a moment so that the run can
// unwind and put the console back; a text file the run has not put in place
// by then it removes (the record below) before Windows ends the process.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "console/run_events.hh"
#include "safe_replace/safe_replace.hh"

namespace okq::console_control {

// Sets the handler; once set, it stays until the process ends: a break
// while the last screen and the notice after it are written, with processed
// input back on, is swallowed rather than ending the process with the
// report cut short and a status that is not the run's.
void install();

// Set whenever the handler saw something; nullptr until it is installed.
HANDLE event();
// The breaks since the last call.
int takeBreaks();
bool breakPending();
// The key of the last break: "Ctrl+C" or "Ctrl+Break".
std::string lastBreakKey();
// Whether the window is closing (or the user logs off, or the system shuts
// down): the run ends as on a hang-up.
bool closing();

// The text file being written (windows/text_file_win32.hh).
safe_replace::UnfinishedRecord& unfinishedFile();

// The run's events on Windows (console/run_events.hh), for the device: the
// handler is set when this is made. A closing window is the run's hang-up;
// the device's restore runs when the window's grace is over, before the
// unfinished file is removed and Windows ends the process.
class Events final : public RunEvents {
 public:
  Events() { install(); }
  int endingSignal() const override;
  int takeBreaks() override { return console_control::takeBreaks(); }
  std::intptr_t wakeHandle() const override { return reinterpret_cast<std::intptr_t>(event()); }
  void setEmergencyRestore(EmergencyRestore restore) override;
};

}  // namespace okq::console_control
