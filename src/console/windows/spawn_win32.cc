#include "console/windows/spawn_win32.hh"

#include <string>

#include "console/stderr_tail.hh"
#include "console/windows/wide_text_win32.hh"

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

struct WindowsChild::StderrCopy {
  HANDLE readEnd = nullptr;
  HANDLE shownOn = nullptr;  // the program's own standard error
  StderrTail tail;
};

namespace {

DWORD WINAPI copyStderr(void* parameter) {
  auto& copy = *static_cast<WindowsChild::StderrCopy*>(parameter);
  char bytes[4096];
  DWORD read = 0;
  while (ReadFile(copy.readEnd, bytes, sizeof bytes, &read, nullptr) && read > 0) {
    DWORD written = 0;
    if (copy.shownOn != nullptr && copy.shownOn != INVALID_HANDLE_VALUE) {
      WriteFile(copy.shownOn, bytes, read, &written, nullptr);
    }
    copy.tail.push(std::string_view(bytes, read));
  }
  return 0;
}

}  // namespace

WindowsChild::WindowsChild(const std::vector<std::string>& argv) {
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
  const BOOL ran = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr, nullptr,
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

WindowsChild::~WindowsChild() {
  if (process_ != nullptr) {
    terminate();
    finishStderrCopy();
    CloseHandle(process_);
  }
  if (job_ != nullptr) CloseHandle(job_);
}

void WindowsChild::startStderrCopy(HANDLE readEnd) {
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

void WindowsChild::finishStderrCopy() {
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

bool WindowsChild::wait(HANDLE wake, DWORD timeoutMillis) {
  if (process_ == nullptr) return true;
  const HANDLE handles[] = {process_, wake};
  const DWORD woke = WaitForMultipleObjects(wake != nullptr ? 2 : 1, handles, FALSE, timeoutMillis);
  return woke == WAIT_OBJECT_0 || WaitForSingleObject(process_, 0) == WAIT_OBJECT_0;
}

void WindowsChild::terminate() {
  if (job_ != nullptr) TerminateJobObject(job_, STATUS_CONTROL_C_EXIT);
  if (process_ != nullptr && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
    TerminateProcess(process_, STATUS_CONTROL_C_EXIT);
  }
}

ChildResult WindowsChild::result() {
  if (process_ == nullptr) return failure_;
  finishStderrCopy();
  ChildResult result;
  DWORD status = 0;
  GetExitCodeProcess(process_, &status);
  result.status = static_cast<int>(status);
  result.stderrTail = copy_->tail.lines();
  return result;
}

ChildResult spawnAndWait(const std::vector<std::string>& argv) {
  WindowsChild child(argv);
  child.wait(nullptr, INFINITE);
  return child.result();
}

}  // namespace okq
