// The shell of a Windows host: the one COMSPEC names, which is a DOS-family
// shell here; without it, cmd.exe in the system folder.
#include <cstdlib>
#include <string>

#include "console/shell.hh"

namespace okq {

Shell Shell::fromEnvironment() {
  const char* comspec = std::getenv("COMSPEC");
  if (comspec != nullptr && *comspec != '\0') return Shell{comspec, true};
  const char* systemRoot = std::getenv("SystemRoot");
  return Shell{std::string(systemRoot != nullptr ? systemRoot : "C:\\Windows") + "\\System32\\cmd.exe", true};
}

}  // namespace okq
