// The entry point: no arguments are read. It sets up the terminal and the
// console and runs the program; the terminal is restored however the run ends.
#include <cstdio>
#include <exception>

#include "console/console.hh"
#include "console/ops.hh"
#include "console/sound/audio_output.hh"
#include "console/terminal_device.hh"
#include "flow/sequence.hh"

int main() {
  okq::RunOutcome outcome;
  try {
    // The sound device opens on a thread of its own from here on; it is
    // closed after the console and the terminal are done with.
    okq::AudioOutput audio;
    okq::TerminalDevice device;
    okq::Console console(device);
    console.tones().setSink(&audio);
    okq::ConsoleInstall install(console);
    outcome = okq::runProgram();
    // What the run printed last is what stays on the terminal.
    device.present(console.screen());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "okquill: %s\n", error.what());
    return okq::kExitFailure;
  }
  // The terminal is restored by now; the last screen stays above this line.
  if (!outcome.notice.empty()) std::fprintf(stderr, "%s\n", outcome.notice.c_str());
  return outcome.status;
}
