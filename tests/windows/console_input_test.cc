// Key records written into a real console's input (WriteConsoleInputW), read
// by the console device as the keyboard would have them typed: a character
// that comes only on the release of Alt, as Alt+176 on the keypad and a
// pasted character give it, and a record that counts no repeat.
#include <windows.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "devices/windows_console/console_device_win32.hh"
#include "hosts/windows/wide_text_win32.hh"
#include "hosts/windows/windows_host.hh"

namespace okq {
namespace {

HANDLE openConsole(const wchar_t* name) {
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                     0, nullptr);
}

INPUT_RECORD keyRecord(bool down, WORD repeats, WORD virtualKey, WORD scanCode, wchar_t character, DWORD control) {
  INPUT_RECORD record{};
  record.EventType = KEY_EVENT;
  KEY_EVENT_RECORD& key = record.Event.KeyEvent;
  key.bKeyDown = down ? TRUE : FALSE;
  key.wRepeatCount = repeats;
  key.wVirtualKeyCode = virtualKey;
  key.wVirtualScanCode = scanCode;
  key.uChar.UnicodeChar = character;
  key.dwControlKeyState = control;
  return record;
}

// The suite runs in a terminal, where wine gives it a console (the test run
// starts it under script(1); a console of its own, AllocConsole, wants a
// display under wine).
class ConsoleInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    in_ = openConsole(L"CONIN$");
    ASSERT_NE(in_, INVALID_HANDLE_VALUE) << "no console: the suite runs in a terminal";
    out_ = openConsole(L"CONOUT$");
    ASSERT_NE(out_, INVALID_HANDLE_VALUE);
    savedIn_ = GetStdHandle(STD_INPUT_HANDLE);
    savedOut_ = GetStdHandle(STD_OUTPUT_HANDLE);
    SetStdHandle(STD_INPUT_HANDLE, in_);
    SetStdHandle(STD_OUTPUT_HANDLE, out_);
  }
  void TearDown() override {
    SetStdHandle(STD_INPUT_HANDLE, savedIn_);
    SetStdHandle(STD_OUTPUT_HANDLE, savedOut_);
    if (in_ != INVALID_HANDLE_VALUE) CloseHandle(in_);
    if (out_ != INVALID_HANDLE_VALUE) CloseHandle(out_);
  }

  // The keys the device reads for the records, waiting at most a second
  // for the count expected.
  std::vector<Key> keysFor(const std::vector<INPUT_RECORD>& records, size_t expected) {
    WindowsHost host;
    WindowsConsoleDevice device(host);
    write(records);
    std::vector<Key> keys;
    const int64_t deadline = host.monotonicMicros() + 1'000'000;
    while (keys.size() < expected && host.monotonicMicros() < deadline) device.waitForInput(deadline, keys);
    return keys;
  }

  void write(const std::vector<INPUT_RECORD>& records) {
    DWORD written = 0;
    EXPECT_TRUE(WriteConsoleInputW(in_, records.data(), static_cast<DWORD>(records.size()), &written));
    EXPECT_EQ(written, records.size());
  }

  HANDLE in_ = INVALID_HANDLE_VALUE;
  HANDLE out_ = INVALID_HANDLE_VALUE;
  HANDLE savedIn_ = nullptr;
  HANDLE savedOut_ = nullptr;
};

constexpr WORD kVkMenu = 0x12;
constexpr WORD kAltScan = 56;

TEST_F(ConsoleInputTest, AltWithDigitsOnTheKeypadTypesItsCharacterOnTheReleaseOfAlt) {
  // Alt+1 7 6 as the console reports it: the digits' records type nothing,
  // the release of Alt carries the character.
  std::vector<INPUT_RECORD> records = {keyRecord(true, 1, kVkMenu, kAltScan, 0, LEFT_ALT_PRESSED)};
  const struct {
    WORD virtualKey;
    WORD scanCode;
  } digits[] = {{VK_NUMPAD1, 79}, {VK_NUMPAD7, 71}, {VK_NUMPAD6, 77}};
  for (const auto& digit : digits) {
    records.push_back(keyRecord(true, 1, digit.virtualKey, digit.scanCode, 0, LEFT_ALT_PRESSED));
    records.push_back(keyRecord(false, 1, digit.virtualKey, digit.scanCode, 0, LEFT_ALT_PRESSED));
  }
  records.push_back(keyRecord(false, 1, kVkMenu, kAltScan, L'\u2591', 0));
  // A character pasted that the layout lacks: Alt pressed and released.
  records.push_back(keyRecord(true, 1, kVkMenu, kAltScan, 0, LEFT_ALT_PRESSED));
  records.push_back(keyRecord(false, 1, kVkMenu, kAltScan, L'\u00e9', 0));
  records.push_back(keyRecord(true, 1, 'Z', 44, L'z', 0));
  EXPECT_EQ(keysFor(records, 3), (std::vector<Key>{Key::character(176), Key::character(130), Key::character('z')}));
}

TEST_F(ConsoleInputTest, ARecordWithNoRepeatCountIsOneKey) {
  const std::vector<INPUT_RECORD> records = {keyRecord(true, 0, 'A', 30, L'a', 0),
                                             keyRecord(false, 0, 'A', 30, L'a', 0),
                                             keyRecord(true, 2, 'B', 48, L'b', 0)};
  EXPECT_EQ(keysFor(records, 3), (std::vector<Key>{Key::character('a'), Key::character('b'), Key::character('b')}));
}

}  // namespace
}  // namespace okq

namespace okq {
namespace {

// Only wine's console is waited on in short steps; the suite runs under it.
TEST_F(ConsoleInputTest, WaitsAreCappedOnlyUnderWine) {
  EXPECT_TRUE(runningUnderWine());
  EXPECT_EQ(WindowsConsoleDevice::longestWaitHere(), std::optional<int64_t>(100'000));
}

// The wait as on Windows, with no cap: a key written into the console while
// the device waits, here from another thread standing in for the keyboard,
// ends the wait long before its deadline.
TEST_F(ConsoleInputTest, AnUncappedWaitEndsWithTheKeyWrittenWhileItWaits) {
  WindowsHost host;
  WindowsConsoleDevice device(host, std::nullopt);
  std::thread keyboard([this] { write({keyRecord(true, 1, 'Q', 16, L'q', 0)}); });
  std::vector<Key> keys;
  const int64_t deadline = host.monotonicMicros() + 60'000'000;
  EXPECT_EQ(device.waitForInput(deadline, keys), InputState::Open);
  keyboard.join();
  EXPECT_LT(host.monotonicMicros(), deadline);
  EXPECT_EQ(keys, std::vector<Key>{Key::character('q')});
}

}  // namespace
}  // namespace okq

namespace okq {
namespace {

// Text written as text reaches the console's cells as the characters it
// holds, whatever the console's code page.
TEST_F(ConsoleInputTest, TextGoesToTheConsoleAsItsCharacters) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  ASSERT_TRUE(GetConsoleScreenBufferInfo(out_, &info));
  const COORD at{0, info.dwCursorPosition.Y};
  SetConsoleCursorPosition(out_, at);
  writeText(out_, "NODIR\xc3\xa9 \xe2\x96\x91");
  ConsoleText fromChild;
  std::wstring rest = fromChild.decode("\xc3");
  rest += fromChild.decode("\xa9");
  DWORD written = 0;
  WriteConsoleW(out_, rest.data(), static_cast<DWORD>(rest.size()), &written, nullptr);
  wchar_t cells[9] = {};
  DWORD read = 0;
  ASSERT_TRUE(ReadConsoleOutputCharacterW(out_, cells, 9, at, &read));
  EXPECT_EQ(std::wstring(cells, read), L"NODIR\u00e9 \u2591\u00e9");
}

}  // namespace
}  // namespace okq
