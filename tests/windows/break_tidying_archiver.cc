// An archiver that tidies up after a break, for the tests under wine, run as
// the command shell: wine's cmd.exe ends at once at a break, and its job
// with it, so an archiver behind it never gets its time.
//
//   break-tidying-archiver PROGRAM  runs PROGRAM with COMSPEC naming this
//                                   program, and ends with its status
//   break-tidying-archiver /C LINE  (as the shell) leaves STARTED.TXT in the
//                                   current folder; at a break (Ctrl+C or
//                                   Ctrl+Break) takes 1 s to tidy up, leaves
//                                   TIDIED.TXT and runs on, as a slow archiver
//                                   would, until it is ended
#include <windows.h>

#include <cwchar>
#include <fstream>
#include <string>

namespace {

HANDLE broke = nullptr;

BOOL WINAPI onControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  if (broke != nullptr) SetEvent(broke);
  return TRUE;
}

int runAsShell() {
  std::ofstream("STARTED.TXT") << "started\r\n";
  WaitForSingleObject(broke, 60'000);
  Sleep(1000);
  std::ofstream("TIDIED.TXT") << "tidied\r\n";
  Sleep(60'000);
  return 0;
}

// The break reaches the launcher as well: it outlasts it, since the program
// it runs decides what a break does.
int launch(const wchar_t* program) {
  std::wstring self(32768, L'\0');
  self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
  SetEnvironmentVariableW(L"COMSPEC", self.c_str());
  std::wstring line = L"\"" + std::wstring(program) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    return 125;
  }
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  return static_cast<int>(status);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  SetConsoleCtrlHandler(onControl, TRUE);
  if (argc >= 2 && _wcsicmp(argv[1], L"/C") != 0 && _wcsicmp(argv[1], L"/S") != 0) return launch(argv[1]);
  broke = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return runAsShell();
}
