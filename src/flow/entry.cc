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
  device.present(console.screen());
  return outcome;
}

int cannotStart(const std::exception& error) {
  std::fprintf(stderr, "okquill: %s\n", error.what());
  return kExitFailure;
}

int endProcess(const RunOutcome& outcome) {
  if (!outcome.notice.empty()) std::fprintf(stderr, "%s\n", outcome.notice.c_str());
  return outcome.status;
}

}  // namespace okq
