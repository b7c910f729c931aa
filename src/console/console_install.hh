// The console of the run, as the entry point and the test fixtures set it
// up: the operations of console/ops.hh all go to the one installed here.
#pragma once

#include "console/console.hh"

namespace okq {

// The console of the run; installed by the entry point (or a test) for its lifetime.
Console& theConsole();

class ConsoleInstall {
 public:
  explicit ConsoleInstall(Console& console);
  ~ConsoleInstall();
  ConsoleInstall(const ConsoleInstall&) = delete;
  ConsoleInstall& operator=(const ConsoleInstall&) = delete;

 private:
  Console* previous_;
};

}  // namespace okq
