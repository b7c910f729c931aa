// Running a child program on Windows. A Windows program gets one command
// line, not a vector: argv[0] is the program, double-quoted, and the other
// arguments follow as they are, each after one blank. The one child here is
// the shell, whose "/C" argument is followed by a line that is a command line
// already; rebuilding it with quotes and escapes would change what it says.
//
// The child's input is the null device, so that keys typed while it runs stay
// in the console's buffer for the program and are never echoed; its output and
// errors go where the program's go.
#include <windows.h>

#include <string>

#include "console/device.hh"
#include "console/windows/wide_text_win32.hh"

namespace okq {
namespace {

std::wstring commandLineOf(const std::vector<std::string>& argv) {
  std::wstring line = L"\"" + widen(argv[0]) + L"\"";
  for (size_t i = 1; i < argv.size(); ++i) line += L" " + widen(argv[i]);
  return line;
}

}  // namespace

ChildResult spawnAndWait(const std::vector<std::string>& argv) {
  ChildResult result;
  if (argv.empty() || argv[0].find('"') != std::string::npos) {
    result.outcome = ChildResult::Outcome::CannotStart;
    return result;
  }
  std::wstring line = commandLineOf(argv);

  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE nullInput = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                 OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullInput;
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                      &startup, &process);
  const DWORD error = started ? 0 : GetLastError();
  if (nullInput != INVALID_HANDLE_VALUE) CloseHandle(nullInput);
  if (!started) {
    result.outcome = (error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY)
                         ? ChildResult::Outcome::NoMemory
                         : ChildResult::Outcome::CannotStart;
    result.status = static_cast<int>(error);
    return result;
  }
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hProcess);
  result.status = static_cast<int>(status);
  return result;
}

}  // namespace okq
