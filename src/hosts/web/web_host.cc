/*
 * Takes the console's clocks from the browser and runs a child as a plain call, between handing
 * the terminal over and taking it back.
 */
#include "hosts/web/web_host.hh"

#include <emscripten.h>

#include <cmath>

namespace okq {
namespace {

EM_JS(double, pageMicrosSinceMidnight, (), {
  const now = new Date();
  return ((now.getHours() * 60 + now.getMinutes()) * 60 + now.getSeconds()) * 1e6 + now.getMilliseconds() * 1e3;
});

}  // namespace

// emscripten_get_now() gives milliseconds with a fraction: 12.345 becomes 12345 microseconds.
int64_t WebHost::monotonicMicros() { return std::llround(emscripten_get_now() * 1000.0); }

int64_t WebHost::microsSinceMidnight() { return std::llround(pageMicrosSinceMidnight()); }

Shell WebHost::shell() {
  Shell shell;
  shell.takesArguments = true;
  return shell;
}

ChildResult WebHost::runChild(const std::vector<std::string>& argv, TextScreen& screen, ChildHandover& terminal) {
  terminal.handToChild(screen, Handover::Quiet);
  ChildResult result = programs_.run(argv);
  terminal.takeBack();
  return result;
}

}  // namespace okq
