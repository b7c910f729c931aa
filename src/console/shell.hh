// The command shell: which one runs a command line, how a line is handed to
// it, and how one argument is written so that the shell takes it literally.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace okq {

struct Shell {
  // The program that COMSPEC names, or empty for the host's own /bin/sh,
  // which stands in for the DOS shell that Linux lacks.
  std::string comspec;

  static Shell fromEnvironment();

  bool isDosShell() const { return !comspec.empty(); }

  // The argument vector that runs a (host-encoded) command line.
  std::vector<std::string> commandArgv(const std::string& line) const;

  // The name of the null device in this shell's command lines.
  std::string nullDevice() const { return isDosShell() ? "nul" : "/dev/null"; }

  // One argument as the shell takes it literally. For /bin/sh: unchanged when
  // it holds nothing the shell acts on, else single-quoted. For COMSPEC, whose
  // kind is unknown: always double-quoted. Nothing when there is no literal
  // form for it (a NUL byte; for COMSPEC, a character still special inside
  // double quotes in a DOS or a POSIX shell, such as " % $ or the backquote).
  std::optional<std::string> quoteArgument(std::string_view argument) const;
};

}  // namespace okq
