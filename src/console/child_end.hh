// How a child's end is told to the screens, read the same way on every host:
// the host says only what its shell's exit statuses carry and what it calls
// a signal; the causes and their words are read here, once.
#pragma once

#include <string>

#include "console/child_result.hh"

namespace okq {

// What a host's children's ends carry beyond the status itself.
struct EndReading {
  // A shell's status for a program it could not find (a POSIX shell's 127),
  // or -1 where no status means that.
  int notFoundStatus = -1;
  // Statuses above this are a child that signal (status - base) ended (a
  // POSIX shell's 128 + n), or -1 where a status is only a status.
  int signalStatusBase = -1;
  // The words for a signal ("Killed"); null or empty where the host has none.
  std::string (*signalWords)(int signal) = nullptr;
  // The key that sent the run's SIGINT, where more than one key sends it
  // (Windows: "Ctrl+C" or "Ctrl+Break", the last pressed); null: Ctrl+C.
  std::string (*breakKey)() = nullptr;
};

// The run's exit status after signal n came for it: 128 + n, as a shell
// reports a process that the signal ended.
inline constexpr int kRunSignalStatusBase = 128;

ChildEnd describeEnd(const ChildResult& result, const EndReading& reading);

}  // namespace okq
