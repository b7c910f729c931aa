// Fuzz target: terminal bytes with arrival times into the key decoder. Every
// key that comes out must be one the PC keyboard can report.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "console/key_decoder.hh"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  okq::KeyDecoder decoder;
  std::vector<okq::Key> keys;
  int64_t now = 0;
  size_t pos = 0;
  // The input is a series of chunks: a length byte, a gap byte (milliseconds), the bytes.
  while (pos + 2 <= size) {
    const size_t length = data[pos] % 16;
    now += data[pos + 1];
    pos += 2;
    const size_t take = length < size - pos ? length : size - pos;
    decoder.push(std::string_view(reinterpret_cast<const char*>(data + pos), take), now * 1000, keys);
    pos += take;
    if (auto deadline = decoder.deadline(); deadline && *deadline <= now * 1000) decoder.flush(now * 1000, keys);
  }
  decoder.flush(now * 1000 + okq::KeyDecoder::kEscapeTimeoutMicros, keys);
  if (decoder.deadline()) std::abort();  // nothing may stay pending after the timeout
  for (const okq::Key& key : keys) {
    if (key.isExtended() ? key.scan == 0 : false) std::abort();
  }
  return 0;
}
