/*
 * Replays a script of timed keys against a virtual clock and records each changed screen with the
 * time it was presented. Waiting drives it: waitForInput moves the host's clock to the next due
 * key or to the deadline, and the frames and the wall time are read from that same clock.
 */
#include "devices/headless/headless_device.hh"

#include <algorithm>

#include "console/ticks.hh"

namespace okq {

HeadlessHost::HeadlessHost(int64_t wallStartMicrosSinceMidnight)
    : native_(newNativeHost()), wallStart_(wallStartMicrosSinceMidnight) {}

void HeadlessHost::advanceTo(int64_t micros) { now_ = std::max(now_, micros); }

int64_t HeadlessHost::microsSinceMidnight() {
  const int64_t wall = wallStart_ + now_ + (now_ >= wallSetAt_ ? wallSetBy_ : 0);
  // The second modulo keeps the result in 0 to kMicrosPerDay - 1 when the clock was set back past
  // midnight: -1 becomes kMicrosPerDay - 1.
  return (wall % kMicrosPerDay + kMicrosPerDay) % kMicrosPerDay;
}

HeadlessDevice::HeadlessDevice(int64_t wallStartMicrosSinceMidnight) : host_(wallStartMicrosSinceMidnight) {}

void HeadlessDevice::keyAt(int64_t atMicros, Key key) {
  // Keeps script_ in time order, which waitForInput relies on as it looks only at the front.
  if (!script_.empty()) atMicros = std::max(atMicros, script_.back().atMicros);
  script_.push_back(ScriptedKey{atMicros, key});
}

void HeadlessDevice::typeAt(int64_t atMicros, std::string_view text, int64_t gapMicros) {
  for (char c : text) {
    keyAt(atMicros, Key::character(static_cast<uint8_t>(c)));
    atMicros += gapMicros;
  }
}

void HeadlessDevice::keyAfter(int64_t delayMicros, Key key) {
  const int64_t base = script_.empty() ? now() : script_.back().atMicros;
  keyAt(base + delayMicros, key);
}

void HeadlessDevice::present(TextScreen& screen) {
  if (!screen.dirty()) return;
  screen.takeDirtyRows();
  frames_.push_back(Frame{now(), screen});
}

InputState HeadlessDevice::waitForInput(int64_t deadlineMicros, std::vector<Key>& keys) {
  // A key already due is delivered even if the deadline has passed: at 500 with deadline 300, a
  // key for 400 arrives and the clock stays at 500.
  if (!script_.empty() && script_.front().atMicros <= std::max(deadlineMicros, now())) {
    host_.advanceTo(script_.front().atMicros);
    while (!script_.empty() && script_.front().atMicros <= now()) {
      keys.push_back(script_.front().key);
      script_.pop_front();
    }
    lastActivity_ = now();
    return InputState::Open;
  }
  // Measured from the last key, not from this call, so repeated short waits add up: after a key at
  // 5 s, a deadline of 65 s still passes and a later one closes.
  if (script_.empty() && (deadlineMicros == kNoDeadline || deadlineMicros - lastActivity_ > kIdleLimitMicros)) {
    return InputState::Closed;
  }
  host_.advanceTo(deadlineMicros);
  return InputState::Open;
}

ChildResult HeadlessHost::runChild(const std::vector<std::string>& argv, TextScreen& screen, ChildHandover& terminal) {
  children_.push_back(argv);
  if (!childRunner) return native_->runChild(argv, screen, terminal);
  terminal.handToChild(screen, Handover::Quiet);
  const ChildResult result = childRunner(argv);
  terminal.takeBack();
  return result;
}

// Nothing of the child shows here; the frame after it is drawn whole.
void HeadlessDevice::handToChild(TextScreen& screen, Handover) { screen.markAllDirty(); }

}  // namespace okq
