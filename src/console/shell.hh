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
  // Whether COMSPEC can only be a DOS-family shell (cmd.exe on Windows), so
  // that only what that family acts on inside double quotes matters.
  bool dosFamily = false;
  // The page's shell (the browser build): it knows its programs by name and
  // is handed a program's arguments as they are, never a line to parse.
  bool takesArguments = false;

  // Whether COMSPEC names the shell (else it is /bin/sh).
  bool hasComspec() const { return !comspec.empty(); }

  // The argument vector that runs a (host-encoded) command line.
  std::vector<std::string> commandArgv(const std::string& line) const;

  // The line that runs a program with its arguments, its output to the null
  // device: each argument as quoteArgument writes it. Nothing when one of
  // them has no literal form.
  std::optional<std::string> commandLine(const std::vector<std::string>& arguments) const;

  // The null device in this shell's command lines: nul only where COMSPEC is
  // known to be DOS-family; a POSIX-family COMSPEC would make "nul" a file in
  // the current directory.
  std::string nullDevice() const { return dosFamily ? "nul" : "/dev/null"; }

  // Whether a name has no literal form in this shell's command lines: a NUL
  // byte; for COMSPEC, whose kind is unknown, a character still special
  // inside double quotes in a DOS or a POSIX shell, such as " % $ or the
  // backquote; for a known DOS-family shell (Windows), " %, control
  // characters, a closing backslash (which the called program would read as
  // an escaped quote), and what Windows gives another meaning: | < >, a
  // colon but a drive letter's, and a device name (CON, NUL.ZIP, COM1...)
  // as the last part. Such a name is refused before anything is written.
  bool refusesName(std::string_view name) const;

  // One argument as the shell takes it literally, nothing when refusesName.
  // Unchanged when it holds nothing the shell acts on; else single-quoted
  // for /bin/sh and double-quoted for COMSPEC.
  std::optional<std::string> quoteArgument(std::string_view argument) const;
};

}  // namespace okq
