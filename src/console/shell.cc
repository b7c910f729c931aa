#include "console/shell.hh"

#include <cstdlib>

namespace okq {
namespace {

bool isPlainPosix(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         std::string_view("_-./:+,=@%").find(c) != std::string_view::npos;
}

bool isPlainDos(char c) {
  // Everything but blanks, controls and what the DOS shell reads as redirection,
  // pipes, escapes or command separators.
  return static_cast<unsigned char>(c) > ' ' &&
         std::string_view("\"&|<>^()%!;,=").find(c) == std::string_view::npos;
}

}  // namespace

Shell Shell::fromEnvironment() {
  const char* comspec = std::getenv("COMSPEC");
  return Shell{comspec != nullptr ? comspec : ""};
}

std::vector<std::string> Shell::commandArgv(const std::string& line) const {
  if (isDosShell()) return {comspec, "/C", line};
  return {"/bin/sh", "-c", line};
}

std::optional<std::string> Shell::quoteArgument(std::string_view argument) const {
  if (argument.find('\0') != std::string_view::npos) return std::nullopt;
  if (isDosShell()) {
    if (argument.find('"') != std::string_view::npos) return std::nullopt;
    bool plain = !argument.empty();
    for (char c : argument) plain = plain && isPlainDos(c);
    if (plain) return std::string(argument);
    return "\"" + std::string(argument) + "\"";
  }
  bool plain = !argument.empty();
  for (char c : argument) plain = plain && isPlainPosix(c);
  if (plain) return std::string(argument);
  std::string quoted = "'";
  for (char c : argument) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

}  // namespace okq
