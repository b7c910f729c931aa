/*
 * Diverts stderr by swapping descriptor 2 for /dev/null and later restoring a saved copy, and
 * separately replaces the error callback inside ALSA.
 */
#include "sound/quiet_stderr.hh"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace okq {
namespace {

using AlsaErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);

void ignoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

void setAlsaErrorHandler(AlsaErrorHandler handler) {
  // RTLD_NOLOAD gives a handle only if the library is already loaded, but still takes a reference,
  // which dlclose returns.
  void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_NOLOAD);
  if (alsa == nullptr) return;
  using Setter = int (*)(AlsaErrorHandler);
  if (auto set = reinterpret_cast<Setter>(dlsym(alsa, "snd_lib_error_set_handler"))) set(handler);
  dlclose(alsa);
}

}  // namespace

QuietStderr::QuietStderr() {
  std::fflush(stderr);
  saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (saved_ >= 0 && null >= 0 && dup2(null, STDERR_FILENO) >= 0) {
    close(null);
    return;
  }
  if (null >= 0) close(null);
  if (saved_ >= 0) close(saved_);
  saved_ = -1;
}

QuietStderr::~QuietStderr() {
  if (saved_ < 0) return;
  // Text buffered meanwhile is flushed before the swap back, or it would reach the screen.
  std::fflush(stderr);
  dup2(saved_, STDERR_FILENO);
  close(saved_);
}

void muteAlsaErrors() { setAlsaErrorHandler(ignoreAlsaError); }

void unmuteAlsaErrors() { setAlsaErrorHandler(nullptr); }

}  // namespace okq
