// The archiver's own deflate on zlib.
#include <zlib.h>

#include <algorithm>
#include <future>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "pkzip/deflater.hh"

namespace okq::pkzip {
namespace {

constexpr std::size_t kPiece = 128 << 10;
constexpr std::size_t kWindow = 32 << 10;  // what deflate may refer back to

// A compressor of its own for one piece of the file at a time, with its
// buffers, kept for piece after piece so that nothing is allocated per
// piece. `input` holds `primer` bytes from before the piece, then the piece;
// the output ends with a sync flush, so that the pieces' outputs joined in
// order are one deflate stream. The buffers are left unfilled until read
// into: a small file touches a page or two of them, not all 300 KiB.
class PieceDeflater {
 public:
  PieceDeflater() : input(std::make_unique_for_overwrite<char[]>(kWindow + kPiece)) {
    if (deflateInit2(&stream_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      throw std::bad_alloc();
    }
    outputCapacity_ = deflateBound(&stream_, kPiece) + 64;
    output_ = std::make_unique_for_overwrite<char[]>(outputCapacity_);
  }
  ~PieceDeflater() {
    if (done.valid()) done.wait();  // a piece still at work when another failed
    deflateEnd(&stream_);
  }
  PieceDeflater(const PieceDeflater&) = delete;
  PieceDeflater& operator=(const PieceDeflater&) = delete;

  // Fills output()[0, produced).
  void run() {
    produced = 0;
    // deflateInit2 leaves the stream as a reset does; a reset clears the
    // 128 KiB of its hash table, which is most of a small file's work.
    if (used_ && deflateReset(&stream_) != Z_OK) throw std::runtime_error("the compressor failed");
    used_ = true;
    if (primer > 0 && deflateSetDictionary(&stream_, reinterpret_cast<const Bytef*>(input.get()),
                                           static_cast<uInt>(primer)) != Z_OK) {
      throw std::runtime_error("the compressor failed");
    }
    stream_.next_in = reinterpret_cast<Bytef*>(input.get() + primer);
    stream_.avail_in = static_cast<uInt>(inputSize - primer);
    for (;;) {
      if (produced == outputCapacity_) growOutput();
      stream_.next_out = reinterpret_cast<Bytef*>(output_.get() + produced);
      stream_.avail_out = static_cast<uInt>(outputCapacity_ - produced);
      const int result = deflate(&stream_, Z_SYNC_FLUSH);
      produced = outputCapacity_ - stream_.avail_out;
      // Z_BUF_ERROR: the flush was already complete when the output filled.
      if (result == Z_BUF_ERROR || (result == Z_OK && stream_.avail_out > 0)) return;
      if (result != Z_OK) throw std::runtime_error("the compressor failed");
    }
  }

  std::string_view output() const { return {output_.get(), produced}; }

  std::unique_ptr<char[]> input;  // kWindow + kPiece bytes
  std::size_t inputSize = 0;
  std::size_t primer = 0;
  std::size_t produced = 0;
  std::future<void> done;

 private:
  void growOutput() {
    auto grown = std::make_unique_for_overwrite<char[]>(outputCapacity_ + 4096);
    std::copy_n(output_.get(), produced, grown.get());
    output_ = std::move(grown);
    outputCapacity_ += 4096;
  }

  std::unique_ptr<char[]> output_;
  std::size_t outputCapacity_ = 0;
  z_stream stream_{};
  bool used_ = false;
};

// The file goes in pieces of 128 KiB, a few deflated at once on threads of
// their own, in a fixed amount of memory whatever the file's size; each
// piece sees the 32 KiB before it, so the result is as small as one
// stream's. A file that is one piece only (a FILE_ID.DIZ) is deflated on the
// calling thread: there is nothing to overlap, and a thread costs more to
// start than such a file to deflate.
class ZlibDeflater : public Deflater {
 public:
  Deflated deflate(const ReadSome& readSome, const WriteOut& write) const override;
};

Deflated ZlibDeflater::deflate(const ReadSome& readSome, const WriteOut& write) const {
  Deflated member;
  const std::size_t workers = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4);
  std::vector<std::unique_ptr<PieceDeflater>> slots(workers);  // made as pieces need them
  std::string window;  // the end of the piece before
  std::uint32_t crc = 0;
  const auto finish = [&](const std::unique_ptr<PieceDeflater>& made) {
    if (!made || !made->done.valid()) return;
    PieceDeflater& slot = *made;
    slot.done.get();
    member.compressedSize += slot.produced;
    write(slot.output());
  };
  for (std::size_t next = 0, piece = 0;; next = (next + 1) % workers, ++piece) {
    finish(slots[next]);  // the oldest piece: slots are taken in turn
    if (!slots[next]) slots[next] = std::make_unique<PieceDeflater>();
    PieceDeflater& slot = *slots[next];
    std::copy(window.begin(), window.end(), slot.input.get());
    slot.primer = window.size();
    char* const into = slot.input.get() + slot.primer;
    std::size_t got = 0;
    while (got < kPiece) {
      const std::size_t count = readSome(into + got, kPiece - got);
      if (count == 0) break;
      got += count;
    }
    slot.inputSize = slot.primer + got;
    if (got == 0) {
      for (std::size_t k = 1; k < workers; ++k) finish(slots[(next + k) % workers]);
      break;
    }
    crc = static_cast<std::uint32_t>(crc32_z(crc, reinterpret_cast<const Bytef*>(into), got));
    member.size += got;
    const std::size_t kept = std::min(slot.inputSize, kWindow);
    window.assign(slot.input.get() + slot.inputSize - kept, kept);
    if (piece == 0 && got < kPiece) {
      // The whole file, read to its end: deflated here, and no piece follows.
      slot.run();
      member.compressedSize += slot.produced;
      write(slot.output());
      break;
    }
    slot.done = std::async(std::launch::async, [&slot] { slot.run(); });
  }
  // The last block: empty, fixed codes, marked final.
  write(std::string_view("\x03\x00", 2));
  member.compressedSize += 2;
  member.crc = crc;
  return member;
}

}  // namespace

const Deflater& zlibDeflater() {
  static const ZlibDeflater deflater;
  return deflater;
}


}  // namespace okq::pkzip
