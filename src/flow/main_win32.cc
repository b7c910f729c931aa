// The Windows entry point: no arguments are read. It sets up the Windows
// console device and the console and runs the program; the console is put
// back however the run ends.
#include <windows.h>

#include <exception>

#include "console/windows/console_device_win32.hh"
#include "console/windows/wave_out_win32.hh"
#include "flow/entry.hh"

int main() {
  okq::RunOutcome outcome;
  try {
    okq::WindowsConsoleDevice device;
    // The tones are timed on the device's clock; the output is closed after
    // the console is done with it.
    okq::WaveOutput audio([&device] { return device.monotonicMicros(); });
    outcome = okq::runOn(device, audio);
  } catch (const std::exception& error) {
    const int status = okq::cannotStart(error);
    okq::holdOwnConsoleOpen();
    return status;
  }
  okq::holdOwnConsoleOpen();
  return outcome.status;
}
