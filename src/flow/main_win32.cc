// The Windows entry point: no arguments are read. It sets up the Windows
// console device and the console and runs the program; the console is put
// back however the run ends.
#include <cstdio>
#include <exception>

#include "console/console.hh"
#include "console/console_install.hh"
#include "console/windows/console_device_win32.hh"
#include "console/windows/wave_out_win32.hh"
#include "flow/sequence.hh"

int main() {
  okq::RunOutcome outcome;
  try {
    okq::WindowsConsoleDevice device;
    // The tones are timed on the device's clock; the output is closed after
    // the console is done with it.
    okq::WaveOutput audio([&device] { return device.monotonicMicros(); });
    okq::Console console(device);
    console.tones().setSink(&audio);
    okq::ConsoleInstall install(console);
    outcome = okq::runProgram();
    // What the run printed last is what stays in the window.
    device.present(console.screen());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "okquill: %s\n", error.what());
    return okq::kExitFailure;
  }
  if (!outcome.notice.empty()) std::fprintf(stderr, "%s\n", outcome.notice.c_str());
  return outcome.status;
}
