// Terminal input to PC keys: a push decoder. Bytes go in with the time they
// arrived; keys come out as soon as a sequence is complete. One table of
// sequences covers every dialect (xterm, VT220, rxvt, the Linux console,
// SS3, Alt as an ESC prefix, UTF-8), whatever TERM says.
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

 private:
  std::string pending_;
  int64_t pendingSince_ = 0;
};

}  // namespace okq
