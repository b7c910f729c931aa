// What the two POSIX forms of the safe replace share (on Linux's
// descriptors, safe_replace_linux.cc; on a plain file system such as one in
// memory, safe_replace_plain.cc): the record, the writes and the close, and
// the readers' signals held back.
#pragma once

#include <signal.h>

#include "safe_replace/safe_replace.hh"

namespace okq::safe_replace {

// The record's readers held back for the lifetime of one of these.
class ReadersHeld {
 public:
  // None: nothing held.
  explicit ReadersHeld(const sigset_t* readers) : active_(readers != nullptr) {
    if (active_) pthread_sigmask(SIG_BLOCK, readers, &before_);
  }
  ~ReadersHeld() {
    if (active_) pthread_sigmask(SIG_SETMASK, &before_, nullptr);
  }
  ReadersHeld(const ReadersHeld&) = delete;
  ReadersHeld& operator=(const ReadersHeld&) = delete;

 private:
  bool active_;
  sigset_t before_{};
};

}  // namespace okq::safe_replace
