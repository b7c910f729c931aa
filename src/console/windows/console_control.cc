#include "console/windows/console_control.hh"

namespace okq {
namespace {

std::atomic<int> breakPresses{0};
std::atomic<bool> consoleClosing{false};
HANDLE controlEvent = nullptr;

BOOL WINAPI onControl(DWORD type) {
  switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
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
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

ConsoleControl::ConsoleControl() {
  controlEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  SetConsoleCtrlHandler(onControl, TRUE);
}

ConsoleControl::~ConsoleControl() {
  SetConsoleCtrlHandler(onControl, FALSE);
  CloseHandle(controlEvent);
  controlEvent = nullptr;
}

namespace console_control {

HANDLE event() { return controlEvent; }
int takeBreaks() { return breakPresses.exchange(0); }
void clearBreaks() { breakPresses.store(0); }
bool breakPending() { return breakPresses.load() != 0; }
bool closing() { return consoleClosing.load(); }

}  // namespace console_control
}  // namespace okq
