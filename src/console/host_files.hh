// What the console needs from the host's file system: the one sequential text
// file it writes, whether a name is taken, and a hold of the current
// directory against other runs. The Host gives them (Host::files()), so
// that each host brings its own: hosts/posix/, hosts/windows/, hosts/web/.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "console/file_failure.hh"

namespace okq {

// A text file written line by line and put in place whole when it is closed.
// Each call returns the kind of its failure, which the console words.
class OutputFile {
 public:
  virtual ~OutputFile() = default;

  virtual std::optional<FileFailure> open(const std::string& hostName) = 0;
  virtual std::optional<FileFailure> writeLine(std::string_view text) = 0;
  virtual std::optional<FileFailure> close() = 0;
  // Gives the file up; the name keeps what stood there before.
  virtual void abandon() noexcept = 0;
  // Whether the last failure came from a signal that ends the run rather
  // than from a fault of the file.
  virtual bool interrupted() const = 0;
};

// Other runs of the program are kept out of the current directory while this
// lives; they wait for it. The host's way of letting go runs when it is
// destroyed.
class DirectoryHold {
 public:
  explicit DirectoryHold(std::function<void()> letGo) : letGo_(std::move(letGo)) {}
  DirectoryHold(const DirectoryHold&) = delete;
  DirectoryHold& operator=(const DirectoryHold&) = delete;
  ~DirectoryHold() { letGo_(); }

 private:
  std::function<void()> letGo_;
};

struct HoldResult {
  // None where the host or its file system cannot hold a directory: the run
  // goes on without.
  std::unique_ptr<DirectoryHold> hold;
  std::optional<FileFailure> failure;
  // Whether a signal that ends the run cut the attempt short.
  bool interrupted = false;
  // Whether another run holds the directory now: nothing is held, and the
  // console asks again.
  bool busy = false;

  static HoldResult heldElsewhere() {
    HoldResult result;
    result.busy = true;
    return result;
  }
};

class HostFiles {
 public:
  virtual ~HostFiles() = default;

  virtual std::unique_ptr<OutputFile> newOutputFile() = 0;
  // Whether anything stands at the (host-encoded) name; a link is not followed.
  virtual bool exists(const std::string& hostName) const = 0;
  // Holds the current directory where no other run of the program holds it,
  // at once: busy where one does. The console waits between attempts, so
  // that the user sees why and may end the run meanwhile.
  virtual HoldResult tryHoldCurrentDirectory() { return {}; }
};

}  // namespace okq
