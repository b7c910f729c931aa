#include "hosts/windows/console_control.hh"

#include <algorithm>
#include <atomic>

namespace okq::console_control {
namespace {

std::atomic<int> breakPresses{0};
std::atomic<bool> lastWasCtrlBreak{false};
std::atomic<bool> consoleClosing{false};
HANDLE controlEvent = nullptr;
std::atomic<EmergencyRestore> deviceRestore{nullptr};
safe_replace::UnfinishedRecord unfinished;

BOOL WINAPI onControl(DWORD type) {
  switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      lastWasCtrlBreak.store(type == CTRL_BREAK_EVENT);
      breakPresses.fetch_add(1);
      SetEvent(controlEvent);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      consoleClosing.store(true);
      SetEvent(controlEvent);
      // Windows ends the process when this returns: give the run the time
      // to unwind and put the console back first.
      Sleep(2'000);
      if (const EmergencyRestore restore = deviceRestore.load(); restore != nullptr) restore();
      unfinished.removeUnlessPlaced();
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void install() {
  if (controlEvent != nullptr) return;
  // Auto-reset: one wait uses the signal up, so the counter and flag keep what happened. Created
  // before the handler that sets it is registered.
  controlEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  SetConsoleCtrlHandler(onControl, TRUE);
}

HANDLE event() { return controlEvent; }
safe_replace::UnfinishedRecord& unfinishedFile() { return unfinished; }
int takeBreaks() { return breakPresses.exchange(0); }
bool breakPending() { return breakPresses.load() != 0; }
std::string lastBreakKey() { return lastWasCtrlBreak.load() ? "Ctrl+Break" : "Ctrl+C"; }
bool closing() { return consoleClosing.load(); }

// A closing window, a logoff or a shutdown ends the run as a hang-up does.
int Events::endingSignal() const { return closing() ? 1 : 0; }

void Events::setEmergencyRestore(EmergencyRestore restore) { deviceRestore.store(restore); }

}  // namespace okq::console_control
