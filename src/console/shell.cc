#include "console/shell.hh"

#include "console/cp437.hh"

namespace okq {
namespace {

bool isPlainPosix(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         std::string_view("_-./:+,=@%").find(c) != std::string_view::npos;
}

// Whoever COMSPEC names may be a DOS-style shell or a program that hands its
// line to a POSIX shell; the name has to come through either as it is. Inside
// double quotes both take blanks, & | < > ( ) ; * ? [ ] # ~ ^ and ' literally.
// What stays special there in one family or the other: the quote itself, %
// (DOS variables), $ and the backquote (POSIX expansions), ! (history, delayed
// expansion), a backslash before a backslash or before the closing quote,
// and control characters.
bool hasNoDoubleQuotedForm(std::string_view argument) {
  for (size_t i = 0; i < argument.size(); ++i) {
    const auto c = static_cast<unsigned char>(argument[i]);
    if (c < ' ' || c == 127 || std::string_view("\"%$`!").find(static_cast<char>(c)) != std::string_view::npos) {
      return true;
    }
    if (c == '\\' && (i + 1 == argument.size() || argument[i + 1] == '\\')) return true;
  }
  return false;
}

// cmd.exe takes everything inside double quotes literally but the quote and
// % (its variables); control characters end or garble the line. A backslash
// just before the closing quote would make the program's own command-line
// parser read an escaped quote and run the next argument into this one.
bool hasNoDosQuotedForm(std::string_view argument) {
  for (char c : argument) {
    const auto code = static_cast<unsigned char>(c);
    if (code < ' ' || code == 127 || c == '"' || c == '%') return true;
  }
  return !argument.empty() && argument.back() == '\\';
}

// cmd.exe by its file name, in any letter case, wherever it lies.
bool namesCmdExe(std::string_view program) {
  const size_t slash = program.find_last_of("\\/");
  return upperCased(slash == std::string_view::npos ? program : program.substr(slash + 1)) == "CMD.EXE";
}

}  // namespace

std::vector<std::string> Shell::commandArgv(const std::string& line) const {
  // cmd.exe would first run the registry's AutoRun commands and, where the
  // registry turns delayed expansion on, expand !NAME! inside the quotes;
  // /D and /V:OFF keep the line to what it says.
  if (isDosShell() && namesCmdExe(comspec)) return {comspec, "/D", "/V:OFF", "/C", line};
  if (isDosShell()) return {comspec, "/C", line};
  return {"/bin/sh", "-c", line};
}

std::optional<std::string> Shell::quoteArgument(std::string_view argument) const {
  if (argument.find('\0') != std::string_view::npos) return std::nullopt;
  if (isDosShell()) {
    if (dosFamily ? hasNoDosQuotedForm(argument) : hasNoDoubleQuotedForm(argument)) return std::nullopt;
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
