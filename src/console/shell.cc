#include "console/shell.hh"

#include "plain_text/ascii_case.hh"

namespace okq {
namespace {

bool holdsAnyOf(std::string_view text, std::string_view characters) {
  return text.find_first_of(characters) != std::string_view::npos;
}

bool isControl(char c) {
  const auto code = static_cast<unsigned char>(c);
  return code < ' ' || code == 127;
}

bool isPlainPosix(char c) {
  return isAsciiLetter(c) || (c >= '0' && c <= '9') ||
         std::string_view("_-./:+,=@%").find(c) != std::string_view::npos;
}

// Whoever COMSPEC names on a POSIX host may be a DOS-style shell or a program
// that hands its line to a POSIX shell; the name has to come through either
// as it is. Inside double quotes both take blanks, & | < > ( ) ; * ? [ ] # ~
// ^ { } and ' literally. What stays special there in one family or the
// other: the quote itself, % (DOS variables), $ and the backquote (POSIX
// expansions), ! (history, delayed expansion), a backslash before a
// backslash or before the closing quote, and control characters.
bool eitherFamilyRefuses(std::string_view name) {
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (isControl(c) || std::string_view("\"%$`!").find(c) != std::string_view::npos) return true;
    if (c == '\\' && (i + 1 == name.size() || name[i + 1] == '\\')) return true;
  }
  return false;
}

// What either family acts on outside quotes: blanks, redirections, pipes,
// separators, globs, comments, the home directory, bash's braces, and the
// backslash (an escape to a POSIX shell).
bool eitherFamilyNeedsQuotes(std::string_view name) { return holdsAnyOf(name, " &|<>();,=^*?[]#~'{}\\"); }

// The last part of a Windows name, as the system compares it with its device
// names: from the last separator (or a drive's colon) on, up to its first
// dot, without trailing blanks and dots ("NUL .ZIP" and "CON." are NUL and
// CON).
std::string_view windowsBaseName(std::string_view name) {
  const size_t separator = name.find_last_of("\\/:");
  std::string_view last = separator == std::string_view::npos ? name : name.substr(separator + 1);
  last = last.substr(0, last.find('.'));
  while (!last.empty() && (last.back() == ' ' || last.back() == '.')) last.remove_suffix(1);
  return last;
}

// The devices that a file name names in every directory: the name with ".ZIP"
// added is still the device. CP437's superscript two (253) counts as a digit
// too, as Windows takes it.
bool isWindowsDevice(std::string_view base) {
  const std::string name = asciiUpperCased(base);
  if (name == "CON" || name == "PRN" || name == "AUX" || name == "NUL") return true;
  if (name.size() != 4 || (name.compare(0, 3, "COM") != 0 && name.compare(0, 3, "LPT") != 0)) return false;
  const auto digit = static_cast<unsigned char>(name[3]);
  return (digit >= '1' && digit <= '9') || digit == 253;
}

// A colon anywhere but after a drive letter, at the start or after the
// extended-length prefix \\?\, names a stream of a file on NTFS.
bool holdsStreamColon(std::string_view name) {
  const size_t prefix = name.rfind("\\\\?\\", 0) == 0 ? 4 : 0;
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] != ':') continue;
    const char drive = name[prefix];
    const bool driveColon = i == prefix + 1 && isAsciiLetter(drive);
    if (!driveColon) return true;
  }
  return false;
}

// The names refused under Windows' DOS-family shell, the one rule that both
// the prompt and the command line follow. cmd.exe takes everything inside
// double quotes literally but the quote and % (its variables); control
// characters end or garble the line. A backslash just before the closing
// quote would make the program's own command-line parser read an escaped
// quote and run the next argument into this one. Then what Windows gives
// another meaning than a file's name: | < > (no file may hold them), a
// colon that names a stream, and a device name as the last part. The
// wildcards * and ? go through, for the archiver to refuse in its words.
bool windowsRefuses(std::string_view name) {
  for (char c : name) {
    if (isControl(c) || std::string_view("\"%|<>").find(c) != std::string_view::npos) return true;
  }
  if (!name.empty() && name.back() == '\\') return true;
  return holdsStreamColon(name) || isWindowsDevice(windowsBaseName(name));
}

// What cmd.exe acts on outside quotes: blanks, its operators and escape, and
// the characters it takes as separators.
bool windowsNeedsQuotes(std::string_view name) { return holdsAnyOf(name, " &|<>()^,;="); }

// cmd.exe by its file name, in any letter case, wherever it lies.
bool namesCmdExe(std::string_view program) {
  const size_t slash = program.find_last_of("\\/");
  return asciiUpperCased(slash == std::string_view::npos ? program : program.substr(slash + 1)) == "CMD.EXE";
}

}  // namespace

std::vector<std::string> Shell::commandArgv(const std::string& line) const {
  // cmd.exe would first run the registry's AutoRun commands and, where the
  // registry turns delayed expansion on, expand !NAME! inside the quotes;
  // /D and /V:OFF keep the line to what it says.
  if (hasComspec() && namesCmdExe(comspec)) return {comspec, "/D", "/V:OFF", "/C", line};
  if (hasComspec()) return {comspec, "/C", line};
  return {"/bin/sh", "-c", line};
}

std::optional<std::string> Shell::commandLine(const std::vector<std::string>& arguments) const {
  std::string line;
  for (const std::string& argument : arguments) {
    const auto quoted = quoteArgument(argument);
    if (!quoted) return std::nullopt;
    line += *quoted + " ";
  }
  return line + "> " + nullDevice();
}

bool Shell::refusesName(std::string_view name) const {
  if (name.find('\0') != std::string_view::npos) return true;
  if (!hasComspec()) return false;
  return dosFamily ? windowsRefuses(name) : eitherFamilyRefuses(name);
}

std::optional<std::string> Shell::quoteArgument(std::string_view argument) const {
  if (refusesName(argument)) return std::nullopt;
  if (hasComspec()) {
    const bool needsQuotes =
        argument.empty() || (dosFamily ? windowsNeedsQuotes(argument) : eitherFamilyNeedsQuotes(argument));
    if (!needsQuotes) return std::string(argument);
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
