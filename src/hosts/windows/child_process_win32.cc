#include "hosts/windows/child_process_win32.hh"

#include <algorithm>
#include <csignal>
#include <cwchar>
#include <string>
#include <string_view>
#include <vector>

#include "console/stderr_tail.hh"
#include "hosts/windows/wide_text_win32.hh"

namespace okq {
namespace {

// Once the child has ended, what it started may still hold its standard
// error open: the copy gets this long to see the end of it.
constexpr DWORD kStderrDrainMillis = 200;

std::wstring commandLineOf(const std::vector<std::string>& argv) {
  std::wstring line = L"\"" + widen(argv[0]) + L"\"";
  for (size_t i = 1; i < argv.size(); ++i) line += L" " + widen(argv[i]);
  return line;
}

ChildResult cannotStart(DWORD error) {
  ChildResult result;
  result.outcome = (error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY) ? ChildResult::Outcome::NoMemory
                                                                                    : ChildResult::Outcome::CannotStart;
  result.status = static_cast<int>(error);
  return result;
}

// The name of an environment entry ("Path" of "Path=C:\\..."); the hidden
// entries of the drives' current directories start with '=' ("=C:=C:\\").
std::wstring_view entryName(std::wstring_view entry) {
  const size_t equals = entry.find(L'=', 1);
  return entry.substr(0, equals == std::wstring_view::npos ? entry.size() : equals);
}

bool sameName(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

// The folder this program was started from, without a closing backslash.
std::wstring programFolder() {
  std::wstring path(32768, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(length);
  const size_t backslash = path.find_last_of(L'\\');
  return backslash == std::wstring::npos ? std::wstring() : path.substr(0, backslash);
}

// The child's environment: the program's own, with the program's folder first
// on PATH, so that the PKZIP.exe unpacked beside it is the one found, and
// NoDefaultCurrentDirectoryInExePath set, so that cmd.exe does not look in the
// current directory first, where a PKZIP.BAT among downloaded files would run
// in its place. In the order Windows keeps an environment block in: by name,
// ignoring case.
std::wstring childEnvironment() {
  std::vector<std::wstring> entries;
  std::wstring path;
  if (wchar_t* block = GetEnvironmentStringsW(); block != nullptr) {
    for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) {
      const std::wstring_view name = entryName(entry);
      if (sameName(name, L"PATH")) {
        path = std::wstring_view(entry).substr(name.size() + 1);
      } else if (!sameName(name, L"NoDefaultCurrentDirectoryInExePath")) {
        entries.emplace_back(entry);
      }
    }
    FreeEnvironmentStringsW(block);
  }
  const std::wstring folder = programFolder();
  entries.push_back(L"PATH=" + (folder.empty() ? path : path.empty() ? folder : folder + L";" + path));
  entries.push_back(L"NoDefaultCurrentDirectoryInExePath=1");
  std::sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
    const std::wstring_view left = entryName(a);
    const std::wstring_view right = entryName(b);
    return CompareStringOrdinal(left.data(), static_cast<int>(left.size()), right.data(),
                                static_cast<int>(right.size()), TRUE) == CSTR_LESS_THAN;
  });
  std::wstring environment;
  for (const std::wstring& entry : entries) environment += entry + L'\0';
  environment += L'\0';
  return environment;
}

// A job that ends everything in it when its last handle is closed.
HANDLE newKillingJob() {
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (job == nullptr) return nullptr;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  return job;
}

}  // namespace

struct ChildProcess::StderrCopy {
  HANDLE readEnd = nullptr;
  HANDLE shownOn = nullptr;  // the program's own standard error
  ConsoleText onConsole;
  StderrTail tail;
};

namespace {

DWORD WINAPI copyStderr(void* parameter) {
  auto& copy = *static_cast<ChildProcess::StderrCopy*>(parameter);
  char bytes[4096];
  DWORD read = 0;
  while (ReadFile(copy.readEnd, bytes, sizeof bytes, &read, nullptr) && read > 0) {
    DWORD written = 0;
    DWORD mode = 0;
    if (copy.shownOn != nullptr && copy.shownOn != INVALID_HANDLE_VALUE) {
      if (GetConsoleMode(copy.shownOn, &mode)) {
        const std::wstring text = copy.onConsole.decode(std::string_view(bytes, read));
        WriteConsoleW(copy.shownOn, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
      } else {
        WriteFile(copy.shownOn, bytes, read, &written, nullptr);
      }
    }
    copy.tail.push(std::string_view(bytes, read));
  }
  return 0;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].find('"') != std::string::npos) {
    failure_ = cannotStart(ERROR_INVALID_NAME);
    return;
  }
  std::wstring line = commandLineOf(argv);
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) {
    failure_ = cannotStart(GetLastError());
    return;
  }
  // Only the child's end is inherited, so that the pipe ends with the child.
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  HANDLE nullInput = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                 OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullInput;
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = writeEnd;
  PROCESS_INFORMATION process{};
  // Suspended until it is in its job, so that nothing it starts escapes.
  std::wstring environment = childEnvironment();
  const BOOL ran = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                                  CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT, environment.data(), nullptr,
                                  &startup, &process);
  const DWORD error = ran ? 0 : GetLastError();
  if (nullInput != INVALID_HANDLE_VALUE) CloseHandle(nullInput);
  CloseHandle(writeEnd);
  if (!ran) {
    CloseHandle(readEnd);
    failure_ = cannotStart(error);
    return;
  }
  job_ = newKillingJob();
  if (job_ != nullptr && !AssignProcessToJobObject(job_, process.hProcess)) {
    CloseHandle(job_);
    job_ = nullptr;  // a host that allows no job of ours: the child runs without one
  }
  process_ = process.hProcess;
  startStderrCopy(readEnd);
  ResumeThread(process.hThread);
  CloseHandle(process.hThread);
}

ChildProcess::~ChildProcess() {
  if (process_ != nullptr) {
    terminate();
    finishStderrCopy();
    CloseHandle(process_);
  }
  if (job_ != nullptr) CloseHandle(job_);
}

void ChildProcess::startStderrCopy(HANDLE readEnd) {
  copy_ = std::make_unique<StderrCopy>();
  copy_->readEnd = readEnd;
  copy_->shownOn = GetStdHandle(STD_ERROR_HANDLE);
  copyThread_ = CreateThread(nullptr, 0, copyStderr, copy_.get(), 0, nullptr);
  if (copyThread_ == nullptr) {
    // Nobody reads it: the child must not block on a full pipe.
    CloseHandle(readEnd);
    copy_->readEnd = nullptr;
  }
}

void ChildProcess::finishStderrCopy() {
  if (copyThread_ == nullptr) return;
  if (WaitForSingleObject(copyThread_, kStderrDrainMillis) == WAIT_TIMEOUT) {
    // Someone the child started still holds the pipe: the read is cut short,
    // and if that is not enough, the rest of the job is ended.
    CancelSynchronousIo(copyThread_);
    if (WaitForSingleObject(copyThread_, kStderrDrainMillis) == WAIT_TIMEOUT) {
      terminate();
      WaitForSingleObject(copyThread_, INFINITE);
    }
  }
  CloseHandle(copyThread_);
  copyThread_ = nullptr;
  CloseHandle(copy_->readEnd);
  copy_->readEnd = nullptr;
}

bool ChildProcess::wait(HANDLE wake, DWORD timeoutMillis) {
  if (process_ == nullptr) return true;
  const HANDLE handles[] = {process_, wake};
  const DWORD woke = WaitForMultipleObjects(wake != nullptr ? 2 : 1, handles, FALSE, timeoutMillis);
  return woke == WAIT_OBJECT_0 || WaitForSingleObject(process_, 0) == WAIT_OBJECT_0;
}

void ChildProcess::terminate() {
  if (job_ != nullptr) TerminateJobObject(job_, STATUS_CONTROL_C_EXIT);
  if (process_ != nullptr && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
    TerminateProcess(process_, STATUS_CONTROL_C_EXIT);
  }
}

ChildResult ChildProcess::result() {
  if (process_ == nullptr) return failure_;
  finishStderrCopy();
  ChildResult result;
  DWORD status = 0;
  GetExitCodeProcess(process_, &status);
  result.status = static_cast<int>(status);
  // The status a break (or our own end of its job) leaves is the break's,
  // named as Linux names SIGINT.
  if (status == static_cast<DWORD>(STATUS_CONTROL_C_EXIT)) {
    result.outcome = ChildResult::Outcome::Signalled;
    result.status = SIGINT;
  }
  result.stderrTail = copy_->tail.lines();
  return result;
}

}  // namespace okq
