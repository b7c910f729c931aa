/*
 * Answers a run's questions about time, shell and break events by asking Windows directly. The
 * counter's frequency and the event object are each obtained on first use and then kept.
 */
#include "hosts/windows/windows_host.hh"

#include <windows.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>

#include "console/ticks.hh"
#include "hosts/windows/console_control.hh"

namespace okq {
namespace {

// The C runtime of Windows has no strsignal; the device reports only these.
std::string signalWords(int signal) {
  switch (signal) {
    // A bare number, since the C runtime of Windows defines no SIGHUP.
    case 1:
      return "Hangup";
    case SIGINT:
      return "Interrupt";
    case SIGTERM:
      return "Terminated";
    default:
      return "";
  }
}

}  // namespace

std::unique_ptr<Host> newNativeHost() { return std::make_unique<WindowsHost>(); }

RunEvents& WindowsHost::runEvents() {
  if (!events_) events_.emplace();
  return *events_;
}

EndReading WindowsHost::endReading(const Shell&) { return EndReading{.signalWords = signalWords, .breakKey = console_control::lastBreakKey};
}

int64_t WindowsHost::monotonicMicros() {
  static const int64_t frequency = [] {
    LARGE_INTEGER value{};
    QueryPerformanceFrequency(&value);
    return static_cast<int64_t>(value.QuadPart);
  }();
  LARGE_INTEGER now{};
  // At 10,000,000 ticks a second, a count of 25,000,000 gives 2 whole seconds and 5,000,000 ticks
  // left over, so 2,500,000 microseconds.
  QueryPerformanceCounter(&now);
  // Split, so that a counter running for days cannot overflow the product.
  return now.QuadPart / frequency * kMicrosPerSecond + now.QuadPart % frequency * kMicrosPerSecond / frequency;
}

int64_t WindowsHost::microsSinceMidnight() {
  SYSTEMTIME local{};
  GetLocalTime(&local);
  // A leap second can read as 60; held to 59, the result stays below a full day, at most
  // 86,399,999,000.
  const int64_t seconds = (local.wHour * 60 + local.wMinute) * 60 + std::min<int>(local.wSecond, 59);
  return seconds * kMicrosPerSecond + local.wMilliseconds * 1000;
}

Shell WindowsHost::shell() {
  const char* comspec = std::getenv("COMSPEC");
  // A COMSPEC that is set but empty counts as missing.
  if (comspec != nullptr && *comspec != '\0') return Shell{comspec, true};
  const char* systemRoot = std::getenv("SystemRoot");
  return Shell{std::string(systemRoot != nullptr ? systemRoot : "C:\\Windows") + "\\System32\\cmd.exe", true};
}

}  // namespace okq
