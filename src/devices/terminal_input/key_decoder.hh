// Terminal input to PC keys: a push decoder. Bytes go in with the time they
// arrived; keys come out as soon as a sequence is complete. One table of
// sequences covers every dialect (xterm, VT220, rxvt, the Linux console,
// SS3, Alt as an ESC prefix, UTF-8), whatever TERM says. The terminal's own
// answers to the program's queries come in among the keys; they are never
// keys, and are kept aside for whoever asked while that is wanted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/key.hh"

namespace okq {

class KeyDecoder {
 public:
  // How long a lone ESC waits for the rest of a sequence before it is Escape.
  static constexpr int64_t kEscapeTimeoutMicros = 50'000;

  // Feeds bytes that arrived at nowMicros (a monotonic time); completed keys
  // are appended to out. An unknown sequence is dropped whole; invalid UTF-8
  // and characters that CP437 lacks are dropped.
  void push(std::string_view bytes, int64_t nowMicros, std::vector<Key>& out);

  // Resolves what is pending once no byte has come for the escape timeout
  // (a lone ESC becomes Escape, a cut-off sequence is dropped).
  void flush(int64_t nowMicros, std::vector<Key>& out);

  // When flush must next be called, if anything is pending.
  std::optional<int64_t> deadline() const;

  // While kept, the terminal's reports that come in are kept whole, as sent,
  // for takeReports: its control strings (DCS, OSC, APC, PM, SOS up to their
  // terminator) and its CSI reports with a private marker (a device
  // attributes answer, CSI ? 1;2 c). They are dropped as keys either way.
  void keepReports(bool keep);
  std::vector<std::string> takeReports();

 private:
  std::string pending_;
  int64_t pendingSince_ = 0;
  bool keepReports_ = false;
  std::vector<std::string> reports_;
};

}  // namespace okq
