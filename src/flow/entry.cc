/*
 * Wires a caller's host, device and tone sink into one run, and turns set-up exceptions into a
 * failure status.
 */
#include "flow/entry.hh"

#include <cstdio>

#include "console/console.hh"
#include "console/console_install.hh"

namespace okq {

RunOutcome runOn(Host& host, Device& device, ToneSink& tones) {
  Console console(host, device);
  console.tones().setSink(&tones);
  ConsoleInstall install(console);
  RunOutcome outcome = runProgram();
  // runProgram catches RunEnd itself, so a run ending in failure is presented too.
  device.present(console.screen());
  return outcome;
}

int cannotStart(const std::exception& error) {
  std::fprintf(stderr, "okquill: %s\n", error.what());
  return kExitFailure;
}

}  // namespace okq
