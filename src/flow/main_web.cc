// The entry points of the page (web/page.js calls them): a run on the page's
// host and device, started by the page's Start button, the page's keys and
// the name the chosen archive is given in the run's folder.
// The run is an ordinary call that sleeps through ASYNCIFY whenever the
// console waits, so the page stays live while it runs; a new run starts from
// the start values.
#include <emscripten.h>
#include <sys/stat.h>

#include <exception>
#include <string>

#include "console/cp437.hh"
#include "devices/web_page/web_device.hh"
#include "flow/entry.hh"
#include "hosts/web/chosen_name.hh"
#include "hosts/web/page_archiver.hh"
#include "hosts/web/tone_output.hh"
#include "hosts/web/web_host.hh"
#include "screens/run_state.hh"

extern "C" {

EMSCRIPTEN_KEEPALIVE int okq_page_run() {
  // Emscripten starts with a umask of 777, which would give a new archive
  // no permissions at all: the page's files get what a Linux user's usually do.
  umask(022);
  okq::resetRunState();
  okq::RunOutcome outcome;
  try {
    okq::WebHost host;
    host.programs().add("PKZIP", okq::pageArchiver());
    okq::ToneOutput tones(host);
    okq::WebDevice device(host);
    outcome = okq::runOn(host, device, tones);
  } catch (const std::exception& error) {
    return okq::cannotStart(error);
  }
  return outcome.status;
}

// Modifiers: 1 Shift, 2 Ctrl, 4 Alt, 8 AltGr. Returns 1 when the run took the key.
EMSCRIPTEN_KEEPALIVE int okq_page_key(const char* key, const char* code, int modifiers) {
  return okq::WebDevice::takeKey(okq::BrowserKey{key, code, (modifiers & 1) != 0, (modifiers & 2) != 0,
                                                 (modifiers & 4) != 0, (modifiers & 8) != 0})
             ? 1
             : 0;
}

// Text the page was given by a paste. Returns 1 when the run took it.
EMSCRIPTEN_KEEPALIVE int okq_page_paste(const char* text) { return okq::WebDevice::takePaste(text) ? 1 : 0; }

// The chosen archive's name in the run's folder, and the line that types it
// at the prompt (hosts/web/chosen_name.hh): UTF-8, valid until the next call.
EMSCRIPTEN_KEEPALIVE const char* okq_page_folder_name(const char* chosen) {
  static std::string name;
  name = okq::runFolderName(chosen);
  return name.c_str();
}

EMSCRIPTEN_KEEPALIVE const char* okq_page_line_to_type(const char* folderName) {
  static std::string line;
  line = okq::lineToType(folderName);
  return line.c_str();
}

// The glyph a CP437 code shows, for the page's check of its font.
EMSCRIPTEN_KEEPALIVE int okq_page_glyph(int code) {
  return static_cast<int>(okq::cp437ToUnicode(static_cast<uint8_t>(code)));
}

}  // extern "C"
