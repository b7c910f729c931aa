#include "console/ops.hh"

#include <stdexcept>

namespace okq {
namespace {

Console* installed = nullptr;

}  // namespace

Console& theConsole() {
  if (installed == nullptr) throw std::logic_error("no console installed");
  return *installed;
}

ConsoleInstall::ConsoleInstall(Console& console) : previous_(installed) { installed = &console; }

ConsoleInstall::~ConsoleInstall() { installed = previous_; }

}  // namespace okq
