// Fuzz target: terminal bytes with arrival times into the key decoder. Every
// key that comes out must be one the PC keyboard can report, and how the
// bytes were split into reads must not matter: the same bytes pushed one at
// a time at the same moments give the same keys.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "devices/terminal_input/key_decoder.hh"

namespace {

// The scan codes of the PC keyboard's extended keys (F1-F12 in every shift
// state, the editing keys, Alt with letters, digits and a few others).
bool isPcScanCode(uint8_t scan) {
  struct Range {
    uint8_t first, last;
  };
  static constexpr Range kRanges[] = {
      {1, 1},     {3, 3},     {14, 25},   {28, 28},   {30, 38},   {44, 50},   {59, 68},
      {71, 73},   {75, 75},   {77, 77},   {79, 113},  {115, 141}, {145, 148}, {151, 153},
      {155, 155}, {157, 157}, {159, 163}, {165, 165},
  };
  for (const Range& range : kRanges) {
    if (scan >= range.first && scan <= range.last) return true;
  }
  return false;
}

struct Chunk {
  std::string_view bytes;
  int64_t atMicros;
};

template <typename Push>
std::vector<okq::Key> decode(const std::vector<Chunk>& chunks, Push push) {
  okq::KeyDecoder decoder;
  std::vector<okq::Key> keys;
  int64_t now = 0;
  for (const Chunk& chunk : chunks) {
    now = chunk.atMicros;
    push(decoder, chunk, keys);
    if (auto deadline = decoder.deadline(); deadline && *deadline <= now) decoder.flush(now, keys);
  }
  decoder.flush(now + okq::KeyDecoder::kEscapeTimeoutMicros, keys);
  if (decoder.deadline()) std::abort();  // nothing may stay pending after the timeout
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The input is a series of chunks: a length byte, a gap byte (milliseconds), the bytes.
  std::vector<Chunk> chunks;
  int64_t now = 0;
  size_t pos = 0;
  while (pos + 2 <= size) {
    const size_t length = data[pos] % 16;
    now += data[pos + 1];
    pos += 2;
    const size_t take = length < size - pos ? length : size - pos;
    chunks.push_back({std::string_view(reinterpret_cast<const char*>(data + pos), take), now * 1000});
    pos += take;
  }

  const std::vector<okq::Key> whole =
      decode(chunks, [](okq::KeyDecoder& d, const Chunk& c, std::vector<okq::Key>& out) {
        d.push(c.bytes, c.atMicros, out);
      });
  for (const okq::Key& key : whole) {
    if (key.isExtended() ? !isPcScanCode(key.scan) : key.scan != 0) std::abort();
  }
  const std::vector<okq::Key> byteByByte =
      decode(chunks, [](okq::KeyDecoder& d, const Chunk& c, std::vector<okq::Key>& out) {
        for (size_t i = 0; i < c.bytes.size(); ++i) d.push(c.bytes.substr(i, 1), c.atMicros, out);
      });
  if (byteByByte != whole) std::abort();
  return 0;
}
