// The termination signal (SIGTERM, SIGHUP, SIGINT) that came for the run.
// The terminal's signal handlers record it; whatever waits on the host (the
// terminal, the child, the disk) asks for it to end its wait.
#pragma once

namespace okq {

// The termination signal that has arrived, or 0. A waiting system call is
// not restarted after one. A SIGTERM or SIGINT while one is pending ends the
// process at once; a further SIGHUP is only the same hang-up again and is
// ignored.
int pendingTerminationSignal();

// Records the signal unless one is pending already; whether it was recorded.
// Lock-free: safe in a signal handler.
bool recordTerminationSignal(int signal) noexcept;
// Forgets the pending one, for a new guard of the terminal's modes.
void clearTerminationSignal() noexcept;

}  // namespace okq
