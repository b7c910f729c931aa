// The headless device of the tests: frames kept in memory, keys delivered at
// scripted times, and its host's virtual clock that moves only when the
// console waits, so that a ten-second screen runs in milliseconds and its
// timing is exact.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "console/device.hh"
#include "console/host.hh"
#include "console/ticks.hh"

namespace okq {

// The host of the headless device: the virtual clock, and the host the
// program was built for in all else (the tests read back what was written,
// and a child runs for real). The shell is the one set here, /bin/sh unless
// a test sets another.
class HeadlessHost : public Host {
 public:
  // The virtual clock starts at 0; the wall clock then reads this time of day.
  explicit HeadlessHost(int64_t wallStartMicrosSinceMidnight);

  int64_t now() const { return now_; }
  // The device moves the clock on; it never goes back.
  void advanceTo(int64_t micros);
  // The wall clock is set forward (or back) by this much once the virtual
  // clock reaches atMicros, as a user or a time service sets it.
  void setWallClockAt(int64_t atMicros, int64_t byMicros) {
    wallSetAt_ = atMicros;
    wallSetBy_ = byMicros;
  }

  Shell commandShell;

  // What runs a child; empty: the native host's supervisor runs it for
  // real, on the headless device's hand-over.
  std::function<ChildResult(const std::vector<std::string>&)> childRunner;
  // Every child run, in order.
  const std::vector<std::vector<std::string>>& children() const { return children_; }

  int64_t monotonicMicros() override { return now_; }
  int64_t microsSinceMidnight() override;
  HostFiles& files() override { return native_->files(); }
  // Nothing comes from outside a scripted run: the native host's handlers
  // are never installed here.
  RunEvents& runEvents() override { return noEvents_; }
  Shell shell() override { return commandShell; }
  ChildResult runChild(const std::vector<std::string>& argv, TextScreen& screen, ChildHandover& terminal) override;
  EndReading endReading(const Shell& shell) override { return native_->endReading(shell); }

 private:
  std::unique_ptr<Host> native_;
  NoRunEvents noEvents_;
  std::vector<std::vector<std::string>> children_;
  int64_t now_ = 0;
  int64_t wallStart_;
  int64_t wallSetAt_ = kNoDeadline;
  int64_t wallSetBy_ = 0;
};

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
  // The console goes on host() beside the device.
  explicit HeadlessDevice(int64_t wallStartMicrosSinceMidnight = 12 * 3600 * kMicrosPerSecond);

  // Keys arrive at the given virtual time (never before what is already scripted).
  void keyAt(int64_t atMicros, Key key);
  // Characters (CP437 bytes) arriving one after another, gapMicros apart.
  void typeAt(int64_t atMicros, std::string_view text, int64_t gapMicros = 0);
  // The next scripted key comes this long after the last one (or after now).
  void keyAfter(int64_t delayMicros, Key key);

  HeadlessHost& host() { return host_; }
  int64_t now() const { return host_.now(); }
  const std::vector<Frame>& frames() const { return frames_; }
  int bells() const { return bells_; }
  // The rows the display shows, as a terminal of 24 rows or of 25 and more has them.
  int shownRows = kRows;

  // Device
  void present(TextScreen& screen) override;
  InputState waitForInput(int64_t deadlineMicros, std::vector<Key>& keys) override;
  void handToChild(TextScreen& screen, Handover how) override;
  void takeBack() override {}
  void ringBell() override { ++bells_; }
  int rowsShown() const override { return shownRows; }

  // With no keys left, a wait longer than this ends the script: the run ends
  // as on a hang-up instead of spinning for ever.
  static constexpr int64_t kIdleLimitMicros = 60 * kMicrosPerSecond;

 private:
  HeadlessHost host_;
  int64_t lastActivity_ = 0;
  std::deque<ScriptedKey> script_;
  std::vector<Frame> frames_;
  int bells_ = 0;
};

}  // namespace okq
