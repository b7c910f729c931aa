// Two runs in one directory share the one FILE_ID.DIZ. Windows locks no
// directory, so the hold is a named mutex that only runs of this program
// open, named after the directory's identity (its volume's serial number and
// its file index), not after its spelling. The system lets go of a mutex
// whose owner has ended, so a run killed while it holds one keeps no other
// waiting.
#include "hosts/windows/windows_host.hh"

#include <windows.h>

#include <cwchar>

#include "hosts/windows/text_file_win32.hh"
#include "hosts/windows/wide_text_win32.hh"

namespace okq {

std::unique_ptr<OutputFile> WindowsFiles::newOutputFile() { return std::make_unique<TextFile>(); }

bool WindowsFiles::exists(const std::string& hostName) const {
  // The attributes of a link are its own: what it points at is not looked at.
  return GetFileAttributesW(widen(hostName).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::wstring WindowsFiles::currentDirectoryHoldName() {
  const HANDLE directory = CreateFileW(L".", FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (directory == INVALID_HANDLE_VALUE) return {};
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = GetFileInformationByHandle(directory, &info) != 0;
  CloseHandle(directory);
  if (!known) return {};
  // Global: runs in other sessions of the machine see it too.
  wchar_t name[64];
  std::swprintf(name, sizeof name / sizeof name[0], L"Global\\okquill-directory-%08lx-%08lx%08lx",
                static_cast<unsigned long>(info.dwVolumeSerialNumber), static_cast<unsigned long>(info.nFileIndexHigh),
                static_cast<unsigned long>(info.nFileIndexLow));
  return name;
}

HoldResult WindowsFiles::tryHoldCurrentDirectory() {
  // A directory that cannot be looked at, or a mutex that cannot be made:
  // the run goes on without, as it did before.
  const std::wstring name = currentDirectoryHoldName();
  if (name.empty()) return {};
  const HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
  if (mutex == nullptr) return {};
  // Abandoned: the run that held it ended without letting go.
  const DWORD woke = WaitForSingleObject(mutex, 0);
  if (woke != WAIT_OBJECT_0 && woke != WAIT_ABANDONED) {
    CloseHandle(mutex);
    return woke == WAIT_TIMEOUT ? HoldResult::heldElsewhere() : HoldResult{};
  }
  // Owned by the thread that waited for it, which is the one that lets go.
  return {std::make_unique<DirectoryHold>([mutex] {
            ReleaseMutex(mutex);
            CloseHandle(mutex);
          }),
          std::nullopt, false};
}

}  // namespace okq
