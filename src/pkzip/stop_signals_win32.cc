#include <windows.h>

#include "pkzip/stop_signals.hh"

namespace okq::pkzip {
namespace {

constexpr int kInterruptStatus = 128 + 2;  // as SIGINT ends a process on Linux
constexpr int kHangUpStatus = 128 + 1;     // as SIGHUP does

safe_replace::UnfinishedRecord record;

BOOL WINAPI onConsoleEvent(DWORD event) {
  const bool interrupt = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
  // Nothing of the C runtime runs on this thread: the process ends here,
  // unless the archive is in place, and then the job finishes as usual.
  record.endUnlessPlaced(interrupt ? kInterruptStatus : kHangUpStatus);
  return TRUE;
}

}  // namespace

safe_replace::UnfinishedRecord& unfinishedArchive() { return record; }

void catchStopSignals() { SetConsoleCtrlHandler(onConsoleEvent, TRUE); }

}  // namespace okq::pkzip
