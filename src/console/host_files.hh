// What the console needs from the host's file system: the one sequential text
// file it writes, and whether a name is taken. The device gives them, so that
// each host brings its own (the POSIX ones are in posix/).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace okq {

// A text file written line by line and put in place whole when it is closed.
// Each call returns the fatal report's message on failure.
class OutputFile {
 public:
  virtual ~OutputFile() = default;

  virtual std::optional<std::string> open(const std::string& hostName) = 0;
  virtual std::optional<std::string> writeLine(std::string_view text) = 0;
  virtual std::optional<std::string> close() = 0;
  // Gives the file up; the name keeps what stood there before.
  virtual void abandon() noexcept = 0;
  // Whether the last failure came from a signal that ends the run rather
  // than from a fault of the file.
  virtual bool interrupted() const = 0;
};

class HostFiles {
 public:
  virtual ~HostFiles() = default;

  virtual std::unique_ptr<OutputFile> newOutputFile() = 0;
  // Whether anything stands at the (host-encoded) name; a link is not followed.
  virtual bool exists(const std::string& hostName) const = 0;
};

}  // namespace okq
