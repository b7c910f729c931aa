#include "devices/web_page/web_device.hh"

#include <emscripten.h>

#include <algorithm>

namespace okq {
namespace {

WebDevice* activeDevice = nullptr;

// Resolves after ms (never, for a negative ms), or at once when the page
// wakes it (a key came).
EM_ASYNC_JS(void, pageSleep, (double ms), { await Module.okqPage.sleep(ms); });
EM_JS(void, pageWake, (), { Module.okqPage.wake(); });

}  // namespace

WebDevice::WebDevice(Host& host) : host_(host), presenter_(cells_) { activeDevice = this; }

WebDevice::~WebDevice() {
  if (presenter_.presented()) presenter_.showBlinkingText();
  activeDevice = nullptr;
}

bool WebDevice::takeKey(const BrowserKey& event) {
  if (activeDevice == nullptr) return false;
  const auto key = pcKeyFor(event);
  if (!key) return false;
  activeDevice->queued_.push_back(*key);
  pageWake();
  return true;
}

bool WebDevice::takePaste(std::string_view text) {
  if (activeDevice == nullptr) return false;
  const std::vector<Key> keys = pastedKeys(text);
  activeDevice->queued_.insert(activeDevice->queued_.end(), keys.begin(), keys.end());
  pageWake();
  return true;
}

void WebDevice::present(TextScreen& screen) { presenter_.present(screen, host_.monotonicMicros()); }

InputState WebDevice::waitForInput(int64_t deadlineMicros, std::vector<Key>& keys) {
  for (;;) {
    if (!queued_.empty()) {
      keys.insert(keys.end(), queued_.begin(), queued_.end());
      queued_.clear();
      return InputState::Open;
    }
    const int64_t now = host_.monotonicMicros();
    presenter_.blinkIfDue(now);
    if (now >= deadlineMicros) return InputState::Open;
    const int64_t wake = std::min(deadlineMicros, presenter_.blinkWake(now));
    // Whole milliseconds, rounded up: a wake before the deadline would only
    // sleep again. Without a deadline, only a key wakes it.
    pageSleep(wake == kNoDeadline ? -1.0 : static_cast<double>((wake - now + 999) / 1000));
  }
}

void WebDevice::handToChild(TextScreen& screen, Handover) {
  present(screen);
  presenter_.showBlinkingText();
}

}  // namespace okq
