// A limit of the process lowered for a scope and put back at its end, to
// provoke a failure that needs no device of its own: the file-size limit
// fails a write with EFBIG as a full disk does (SIGXFSZ ignored meanwhile),
// the descriptor limit fails an open as when none is left (EMFILE).
#pragma once

#include <sys/resource.h>

#include <csignal>
#include <stdexcept>

// A sanitizer's runtime, where one is linked in, opens descriptors of its own
// while it checks a call (a pipe, to see that memory may be read): with none
// left, it reports the call as a fault.
extern "C" [[gnu::weak]] void __sanitizer_print_stack_trace();

namespace okq {

inline bool sanitizersNeedDescriptors() { return &__sanitizer_print_stack_trace != nullptr; }

class LoweredLimit {
 public:
  LoweredLimit(int resource, rlim_t current) : resource_(resource) {
    if (::getrlimit(resource, &previous_) != 0) throw std::runtime_error("cannot read the limit");
    rlimit lowered = previous_;
    lowered.rlim_cur = current;
    if (::setrlimit(resource, &lowered) != 0) throw std::runtime_error("cannot lower the limit");
    if (resource == RLIMIT_FSIZE) previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
  }
  ~LoweredLimit() {
    ::setrlimit(resource_, &previous_);
    if (resource_ == RLIMIT_FSIZE) std::signal(SIGXFSZ, previousHandler_);
  }
  LoweredLimit(const LoweredLimit&) = delete;
  LoweredLimit& operator=(const LoweredLimit&) = delete;

 private:
  int resource_;
  rlimit previous_{};
  void (*previousHandler_)(int) = SIG_DFL;
};

}  // namespace okq
