// The device in a browser page: frames drawn by the presenter
// (console/presenter.hh, which also blinks) on the page's cells
// (page_cells.hh); keys from the page's KeyboardEvents mapped onto the PC
// keyboard (browser_keys.hh) and queued until the console asks. A wait
// sleeps through ASYNCIFY until a key comes or the deadline or the next
// blink phase is reached, so that the page is idle in between.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "console/device.hh"
#include "console/key.hh"
#include "console/presenter.hh"
#include "devices/web_page/browser_keys.hh"
#include "devices/web_page/page_cells.hh"

namespace okq {

class WebDevice : public Device {
 public:
  // The page's keys go to this device from now until it is destroyed.
  explicit WebDevice(Host& host);
  ~WebDevice() override;
  WebDevice(const WebDevice&) = delete;
  WebDevice& operator=(const WebDevice&) = delete;

  // A KeyboardEvent of the page: whether a run took it (the page then keeps
  // it from the browser). Without a run, none is taken.
  static bool takeKey(const BrowserKey& event);
  // Pasted text, typed as keys (pastedKeys); whether a run took it.
  static bool takePaste(std::string_view text);

  void present(TextScreen& screen) override;
  InputState waitForInput(int64_t deadlineMicros, std::vector<Key>& keys) override;
  // The page's program runs in the page's own process: the frame stays as
  // it is, blinking text shown, until it is back.
  void handToChild(TextScreen& screen, Handover how) override;
  void takeBack() override { presenter_.repaintAtNextPresent(); }
  void ringBell() override { presenter_.ringBell(); }
  int64_t idleWakeMicros(int64_t nowMicros) override { return Presenter::nextBlinkPhase(nowMicros); }

 private:
  Host& host_;
  PageCells cells_;
  Presenter presenter_;
  std::vector<Key> queued_;
};

}  // namespace okq
