// The archiver's reader of end records and central directories: any bytes
// either parse into entries that lie inside the file or are refused; never
// a read outside the input, a crash or a hang. The seeds are small archives
// of each kind the archiver accepts and a few damaged ones.
#include <cstddef>
#include <cstdint>
#include <string>

#include "pkzip/refusal.hh"
#include "pkzip/zip_directory.hh"

namespace {

class Buffer : public okq::pkzip::ByteSource {
 public:
  Buffer(const uint8_t* data, size_t size) : bytes_(reinterpret_cast<const char*>(data), size) {}
  std::uint64_t size() const override { return bytes_.size(); }
  std::string read(std::uint64_t offset, std::size_t length) const override {
    if (offset > bytes_.size() || length > bytes_.size() - offset) __builtin_trap();
    return bytes_.substr(static_cast<std::size_t>(offset), length);
  }

 private:
  std::string bytes_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Buffer input(data, size);
  try {
    okq::pkzip::CentralDirectory directory = okq::pkzip::readCentralDirectory(input);
    if (directory.start + directory.records.size() > size) __builtin_trap();
    for (const okq::pkzip::CentralEntry& entry : directory.entries) {
      if (entry.localOffset + directory.bias >= directory.start) __builtin_trap();
      if (entry.recordAt + entry.recordSize > directory.records.size()) __builtin_trap();
      static_cast<void>(entry.name(directory.records));
      static_cast<void>(entry.shownName(directory.records));
      okq::pkzip::setLocalOffset(directory, entry, entry.localOffset);
    }
  } catch (const okq::pkzip::Refusal&) {
  }
  return 0;
}
