// The host in a browser page: performance.now() for waits and the browser's
// local time for the screens' clock, the page's in-memory file system
// (web_files.hh), and the page's shell (child_process.hh), which runs the
// programs linked into the page in this one process.
#pragma once

#include "console/host.hh"
#include "hosts/web/web_files.hh"
#include "hosts/web/child_process.hh"

namespace okq {

class WebHost : public Host {
 public:
  PagePrograms& programs() { return programs_; }

  int64_t monotonicMicros() override;
  int64_t microsSinceMidnight() override;
  HostFiles& files() override { return files_; }
  // The page's run ends only by its own screens: no event from outside.
  RunEvents& runEvents() override { return noEvents_; }
  Shell shell() override;
  ChildResult runChild(const std::vector<std::string>& argv, TextScreen& screen, ChildHandover& terminal) override;
  EndReading endReading(const Shell&) override { return PagePrograms::endReading(); }

 private:
  WebFiles files_;
  NoRunEvents noEvents_;
  PagePrograms programs_;
};

}  // namespace okq
