// Fuzz target: random sequences of console operations on the headless device,
// with line input fed keys of any value. Whatever the values, the run either
// goes on or ends through the fatal report; the window, the cursor and every
// cell stay in bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "console/console.hh"
#include "devices/headless/headless_device.hh"

namespace {

void checkBounds(const okq::TextScreen& s) {
  if (s.windowTop() < 1 || s.windowBottom() > okq::kRows || s.windowTop() > s.windowBottom()) std::abort();
  if (s.cursorRow() < 1 || s.cursorRow() > okq::kRows) std::abort();
  if (s.cursorColumn() < 1 || s.cursorColumn() > okq::kColumns) std::abort();
  for (int r = 1; r <= okq::kRows; ++r) {
    for (int c = 1; c <= okq::kColumns; ++c) {
      const okq::Cell& cell = s.cell(r, c);
      if (cell.foreground > 15 || cell.background > 7) std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  okq::HeadlessDevice device;
  okq::Console console(device.host(), device);
  size_t pos = 0;
  auto next = [&]() -> int { return pos < size ? data[pos++] : 0; };
  // The keys line input gets: some from the input (a NUL byte and the next
  // one make an extended key), then Enters, then the input closes.
  int64_t at = 0;
  for (int keys = next() % 32; keys > 0 && pos < size; --keys, at += 1000) {
    const auto code = static_cast<uint8_t>(next());
    device.keyAt(at, code == 0 ? okq::Key::extended(static_cast<uint8_t>(next())) : okq::Key::character(code));
  }
  for (int i = 0; i < 4; ++i, at += 1000) device.keyAt(at, okq::Key::character(13));
  auto signedValue = [&]() { return next() - 64; };
  try {
    while (pos < size) {
      switch (next() % 8) {
        case 0: console.setTextWindow(signedValue() % 40, signedValue() % 40); break;
        case 1: console.setColor(signedValue(), signedValue()); break;
        case 2: console.setColor(std::nullopt, signedValue()); break;
        case 3: console.locate(signedValue() % 40, signedValue() % 120); break;
        case 4: console.locate(std::nullopt, signedValue()); break;
        case 5: {
          std::string text;
          for (int n = next() % 200; n > 0 && pos < size; --n) text += static_cast<char>(next());
          console.printText(text, next() % 2 == 1);
          break;
        }
        case 6: console.clearWindow(); break;
        case 7: console.readLine(); break;
      }
      checkBounds(console.screen());
    }
  } catch (const okq::RunEnd&) {
    checkBounds(console.screen());
  }
  return 0;
}
