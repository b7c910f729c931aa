/*
 * One handler serves all the stop signals and shares one record with the code that writes the
 * archive.
 */
#include "pkzip/stop_signals.hh"

#include <signal.h>
#include <unistd.h>

namespace okq::pkzip {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

safe_replace::UnfinishedRecord record{SIGINT, SIGTERM, SIGHUP};

void onStopSignal(int signal) {
  if (record.removeUnlessPlaced()) return;  // the job is done; it finishes as usual
  // _exit skips atexit handlers and destructors, which are unsafe inside a signal handler; SIGTERM
  // (15) gives 143.
  _exit(128 + signal);
}

}  // namespace

safe_replace::UnfinishedRecord& unfinishedArchive() { return record; }

void catchStopSignals() {
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  // Blocks the other stop signals too while the handler runs, so none interrupts the removal.
  for (const int signal : kStopSignals) sigaddset(&action.sa_mask, signal);
  for (const int signal : kStopSignals) {
    struct sigaction old {};
    // The null action only queries, so SIGHUP ignored under nohup stays so.
    if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
}

}  // namespace okq::pkzip
