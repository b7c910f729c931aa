// The Windows entry point: no arguments are read. It puts the Windows host,
// the Windows console device and the console together and runs the program;
// the console is put back however the run ends.
#include <exception>

#include "devices/windows_console/console_device_win32.hh"
#include "flow/entry.hh"
#include "hosts/windows/tone_output_win32.hh"
#include "hosts/windows/windows_host.hh"

int main() {
  okq::RunOutcome outcome;
  try {
    okq::WindowsHost host;
    okq::WindowsConsoleDevice device(host);
    // The tones are timed on the host's clock; the output is closed after
    // the console is done with it.
    okq::ToneOutput audio([&host] { return host.monotonicMicros(); });
    outcome = okq::runOn(host, device, audio);
  } catch (const std::exception& error) {
    const int status = okq::cannotStart(error);
    okq::holdOwnConsoleOpen();
    return status;
  }
  okq::holdOwnConsoleOpen();
  return outcome.status;
}
