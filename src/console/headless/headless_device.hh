// The headless device of the tests: frames kept in memory, keys delivered at
// scripted times, and a virtual clock that moves only when the console waits,
// so that a ten-second screen runs in milliseconds and its timing is exact.
#pragma once

#include <deque>
#include <functional>
#include <string_view>
#include <vector>

#include "console/device.hh"
#ifdef _WIN32
#include "console/windows/spawn_win32.hh"
#include "console/windows/windows_files.hh"
#else
#include "console/posix/posix_files.hh"
#include "console/posix/spawn.hh"
#endif
#include "console/ticks.hh"

namespace okq {

class HeadlessDevice : public Device {
 public:
  struct Frame {
    int64_t atMicros = 0;
    TextScreen screen;
  };
  struct ScriptedKey {
    int64_t atMicros = 0;
    Key key;
  };

  // The virtual clock starts at 0; the wall clock then reads this time of day.
  explicit HeadlessDevice(int64_t wallStartMicrosSinceMidnight = 12 * 3600 * kMicrosPerSecond);

  // Keys arrive at the given virtual time (never before what is already scripted).
  void keyAt(int64_t atMicros, Key key);
  // Characters (CP437 bytes) arriving one after another, gapMicros apart.
  void typeAt(int64_t atMicros, std::string_view text, int64_t gapMicros = 0);
  // The next scripted key comes this long after the last one (or after now).
  void keyAfter(int64_t delayMicros, Key key);

  int64_t now() const { return now_; }
  const std::vector<Frame>& frames() const { return frames_; }
  const std::vector<std::vector<std::string>>& children() const { return children_; }
  int bells() const { return bells_; }

  // What runs a child; the default runs it for real.
  std::function<ChildResult(const std::vector<std::string>&)> childRunner = spawnAndWait;
  // The rows the display shows, as a terminal of 24 rows or of 25 and more has them.
  int shownRows = kRows;

  // Device
  int64_t monotonicMicros() override { return now_; }
  int64_t microsSinceMidnight() override;
  void present(TextScreen& screen) override;
  InputState waitForInput(int64_t deadlineMicros, std::vector<Key>& keys) override;
  ChildResult runChild(const std::vector<std::string>& argv, TextScreen& screen) override;
  void ringBell() override { ++bells_; }
  HostFiles& files() override { return files_; }
  int rowsShown() const override { return shownRows; }

  // With no keys left, a wait longer than this ends the script: the run ends
  // as on a hang-up instead of spinning for ever.
  static constexpr int64_t kIdleLimitMicros = 60 * kMicrosPerSecond;

 private:
  int64_t now_ = 0;
  int64_t wallStart_;
  int64_t lastActivity_ = 0;
  std::deque<ScriptedKey> script_;
  std::vector<Frame> frames_;
  std::vector<std::vector<std::string>> children_;
  int bells_ = 0;
  // The real file system: the tests read back what was written.
#ifdef _WIN32
  WindowsFiles files_;
#else
  PosixFiles files_;
#endif
};

}  // namespace okq
