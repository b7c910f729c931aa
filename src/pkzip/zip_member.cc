#include "pkzip/zip_member.hh"

#include <zlib.h>

#include <algorithm>
#include <future>
#include <memory>
#include <thread>
#include <vector>
#include <stdexcept>

#include "pkzip/refusal.hh"
#include "pkzip/zip_format.hh"

namespace okq::pkzip {

namespace {

constexpr std::uint16_t kMadeByUnix = 3 << 8 | 30;
// The extended time field: a flags byte, then the modification time.
constexpr std::size_t kExtendedTimeDataSize = 5;
constexpr std::size_t kExtendedTimeSize = kExtraHeaderSize + kExtendedTimeDataSize;
// The zip64 field's data with both sizes, the size and then the compressed size.
constexpr std::size_t kZip64SizesSize = 16;

bool isUtf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead >> 5 == 6 ? 2 : lead >> 4 == 14 ? 3 : lead >> 3 == 30 ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

// A name with bytes above 127 is marked as UTF-8 when it is that; readers
// take an unmarked one as CP437.
std::uint16_t flagsFor(const NewMember& member) {
  for (const char c : member.name) {
    if (static_cast<unsigned char>(c) >= 0x80) return isUtf8(member.name) ? kUtf8Name : 0;
  }
  return 0;
}

// MS-DOS date and time, in local time as readers expect; before 1980 the
// field cannot say it, so it says 1980.
void putDosTime(std::string& out, std::time_t mtime) {
  std::tm local{};
  if (localtime_r(&mtime, &local) == nullptr || local.tm_year < 80) {
    local = std::tm{};
    local.tm_year = 80;
    local.tm_mday = 1;
  }
  putLittle(out, static_cast<unsigned>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2), 2);
  putLittle(out, static_cast<unsigned>((local.tm_year - 80) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday), 2);
}

// The Unix modification time exactly, in both headers.
void putExtendedTime(std::string& out, std::time_t mtime) {
  putLittle(out, kExtendedTimeId, 2);
  putLittle(out, kExtendedTimeDataSize, 2);
  putLittle(out, 1, 1);  // the modification time follows
  putLittle(out, static_cast<std::uint64_t>(mtime), 4);
}

void putCommonFields(std::string& out, const NewMember& member, bool zip64) {
  putLittle(out, zip64 ? kVersionZip64 : kVersionDeflate, 2);
  putLittle(out, flagsFor(member), 2);
  putLittle(out, kDeflated, 2);
  putDosTime(out, member.mtime);
  putLittle(out, member.crc, 4);
}

}  // namespace

NewMember newMember(std::string name, std::uint64_t expectedSize, std::uint32_t mode, std::time_t mtime) {
  NewMember member{std::move(name), 0, 0, 0, mode, mtime, 0, false};
  // zlib's bound for raw deflate at its default memory level, the flush
  // that ends each piece, and a margin.
  const std::uint64_t worstCase = expectedSize + (expectedSize >> 12) + (expectedSize >> 13) +
                                  (expectedSize >> 14) + (expectedSize >> 25) + 64;
  member.zip64Sizes = worstCase >= kMax32;
  return member;
}

namespace {

constexpr std::size_t kPiece = 128 << 10;
constexpr std::size_t kWindow = 32 << 10;  // what deflate may refer back to

// A compressor of its own for one piece of the file at a time, with its
// buffers, kept for piece after piece so that nothing is allocated per
// piece. `input` holds `primer` bytes from before the piece, then the piece;
// the output ends with a sync flush, so that the pieces' outputs joined in
// order are one deflate stream.
class PieceDeflater {
 public:
  PieceDeflater() {
    if (deflateInit2(&stream_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      throw std::bad_alloc();
    }
    input.reserve(kWindow + kPiece);
    output.resize(deflateBound(&stream_, kPiece) + 64);
  }
  ~PieceDeflater() {
    if (done.valid()) done.wait();  // a piece still at work when another failed
    deflateEnd(&stream_);
  }
  PieceDeflater(const PieceDeflater&) = delete;
  PieceDeflater& operator=(const PieceDeflater&) = delete;

  // Fills output[0, produced).
  void run() {
    produced = 0;
    if (deflateReset(&stream_) != Z_OK) throw std::runtime_error("the compressor failed");
    if (primer > 0 && deflateSetDictionary(&stream_, reinterpret_cast<const Bytef*>(input.data()),
                                           static_cast<uInt>(primer)) != Z_OK) {
      throw std::runtime_error("the compressor failed");
    }
    stream_.next_in = reinterpret_cast<Bytef*>(input.data() + primer);
    stream_.avail_in = static_cast<uInt>(input.size() - primer);
    for (;;) {
      if (produced == output.size()) output.resize(output.size() + 4096);
      stream_.next_out = reinterpret_cast<Bytef*>(output.data() + produced);
      stream_.avail_out = static_cast<uInt>(output.size() - produced);
      const int result = deflate(&stream_, Z_SYNC_FLUSH);
      produced = output.size() - stream_.avail_out;
      // Z_BUF_ERROR: the flush was already complete when the output filled.
      if (result == Z_BUF_ERROR || (result == Z_OK && stream_.avail_out > 0)) return;
      if (result != Z_OK) throw std::runtime_error("the compressor failed");
    }
  }

  std::string input;
  std::size_t primer = 0;
  std::string output;
  std::size_t produced = 0;
  std::future<void> done;

 private:
  z_stream stream_{};
};

}  // namespace

// The file goes in pieces of 128 KiB, a few deflated at once on threads of
// their own, in a fixed amount of memory whatever the file's size; each
// piece sees the 32 KiB before it, so the result is as small as one
// stream's.
void deflateMember(NewMember& member, const std::function<std::size_t(char*, std::size_t)>& readSome,
                   const std::function<void(std::string_view)>& write) {
  const std::size_t workers = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4);
  std::vector<std::unique_ptr<PieceDeflater>> slots(workers);  // made as pieces need them
  std::string window;  // the end of the piece before
  std::uint32_t crc = 0;
  const auto finish = [&](const std::unique_ptr<PieceDeflater>& made) {
    if (!made || !made->done.valid()) return;
    PieceDeflater& slot = *made;
    slot.done.get();
    member.compressedSize += slot.produced;
    write(std::string_view(slot.output.data(), slot.produced));
  };
  for (std::size_t next = 0;; next = (next + 1) % workers) {
    finish(slots[next]);  // the oldest piece: slots are taken in turn
    if (!slots[next]) slots[next] = std::make_unique<PieceDeflater>();
    PieceDeflater& slot = *slots[next];
    slot.input = window;
    slot.primer = window.size();
    slot.input.resize(slot.primer + kPiece);
    std::size_t got = 0;
    while (got < kPiece) {
      const std::size_t count = readSome(slot.input.data() + slot.primer + got, kPiece - got);
      if (count == 0) break;
      got += count;
    }
    slot.input.resize(slot.primer + got);
    if (got == 0) {
      for (std::size_t k = 1; k < workers; ++k) finish(slots[(next + k) % workers]);
      break;
    }
    crc = static_cast<std::uint32_t>(
        crc32_z(crc, reinterpret_cast<const Bytef*>(slot.input.data() + slot.primer), got));
    member.size += got;
    window.assign(slot.input, slot.input.size() - std::min(slot.input.size(), kWindow));
    slot.done = std::async(std::launch::async, [&slot] { slot.run(); });
  }
  // The last block: empty, fixed codes, marked final.
  write(std::string_view("\x03\x00", 2));
  member.compressedSize += 2;
  member.crc = crc;
  if (!member.zip64Sizes && (member.size >= kMax32 || member.compressedSize >= kMax32)) {
    throw Refusal(shown(member.name) + " grew past 4 GiB while PKZIP read it; run PKZIP again once it is written");
  }
}

std::string localHeader(const NewMember& member) {
  const bool zip64 = member.zip64Sizes;
  std::string out;
  putLittle(out, kLocalSignature, 4);
  putCommonFields(out, member, zip64);
  putLittle(out, zip64 ? kMax32 : member.compressedSize, 4);
  putLittle(out, zip64 ? kMax32 : member.size, 4);
  putLittle(out, member.name.size(), 2);
  putLittle(out, kExtendedTimeSize + (zip64 ? kExtraHeaderSize + kZip64SizesSize : 0), 2);
  out += member.name;
  putExtendedTime(out, member.mtime);
  if (zip64) {
    putLittle(out, kZip64ExtraId, 2);
    putLittle(out, kZip64SizesSize, 2);
    putLittle(out, member.size, 8);
    putLittle(out, member.compressedSize, 8);
  }
  return out;
}

std::string centralRecord(const NewMember& member) {
  const bool bigSizes = member.zip64Sizes;
  const bool farOffset = member.localOffset >= kMax32;
  std::string out;
  putLittle(out, kCentralSignature, 4);
  putLittle(out, kMadeByUnix, 2);
  putCommonFields(out, member, bigSizes || farOffset);
  putLittle(out, bigSizes ? kMax32 : member.compressedSize, 4);
  putLittle(out, bigSizes ? kMax32 : member.size, 4);
  putLittle(out, member.name.size(), 2);
  const std::size_t zip64Size = (bigSizes ? kZip64SizesSize : 0) + (farOffset ? 8 : 0);
  putLittle(out, kExtendedTimeSize + (zip64Size > 0 ? kExtraHeaderSize + zip64Size : 0), 2);
  putLittle(out, 0, 2);  // comment
  putLittle(out, 0, 2);  // disk
  putLittle(out, 0, 2);  // internal attributes
  putLittle(out, static_cast<std::uint64_t>(member.mode & 0xFFFF) << 16, 4);
  putLittle(out, farOffset ? kMax32 : member.localOffset, 4);
  out += member.name;
  putExtendedTime(out, member.mtime);
  if (zip64Size > 0) {
    putLittle(out, kZip64ExtraId, 2);
    putLittle(out, zip64Size, 2);
    if (bigSizes) {
      putLittle(out, member.size, 8);
      putLittle(out, member.compressedSize, 8);
    }
    if (farOffset) putLittle(out, member.localOffset, 8);
  }
  return out;
}

}  // namespace okq::pkzip
