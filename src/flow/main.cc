// The entry point: no arguments are read. It puts the POSIX host, the
// terminal and the console together and runs the program; the terminal is
// restored however the run ends.
#include <exception>

#include "devices/terminal/terminal_device.hh"
#include "flow/entry.hh"
#include "hosts/posix/posix_host.hh"
#ifdef OKQ_SILENT
#include "console/tone_channel.hh"
#else
#include "sound/tone_output.hh"
#endif

namespace {

#ifdef OKQ_SILENT
// Built without sound (-DOKQ_SOUND=OFF): the tones keep their time, unheard,
// as on a machine without a sound output.
class Silence final : public okq::ToneSink {
 public:
  void play(const okq::Tone&) override {}
};
using Sound = Silence;
#else
using Sound = okq::ToneOutput;
#endif

}  // namespace

int main() {
  okq::RunOutcome outcome;
  try {
    // The sound device opens on a thread of its own from here on; it is
    // closed after the console and the terminal are done with.
    Sound audio;
    okq::PosixHost host;
    okq::TerminalDevice device(host);
    outcome = okq::runOn(host, device, audio);
  } catch (const std::exception& error) {
    return okq::cannotStart(error);
  }
  // The terminal is restored by now, with the last screen on it; all the run
  // had to say is there.
  return outcome.status;
}
