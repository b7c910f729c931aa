// The archive's files on Windows, for the same appender: the new archive is
// made beside the old with CREATE_NEW, filled by block cloning where the
// volume shares blocks (FSCTL_DUPLICATE_EXTENTS_TO_FILE, ReFS) and by large
// reads and writes elsewhere, flushed to the disk, and put in place by one
// MoveFileExW, replacing and writing through.
//
// Ctrl+C, Ctrl+Break and the end of the console session reach a console
// control handler, which plays the part the stop signals play on Linux.
#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "pkzip/archive_file.hh"
#include "pkzip/archive_file_shared.hh"
#include "pkzip/refusal.hh"

// Block cloning as the Windows SDK declares it; older mingw-w64 headers
// lack it.
#ifndef FSCTL_DUPLICATE_EXTENTS_TO_FILE
#define FSCTL_DUPLICATE_EXTENTS_TO_FILE CTL_CODE(FILE_DEVICE_FILE_SYSTEM, 209, METHOD_BUFFERED, FILE_WRITE_ACCESS)
struct DUPLICATE_EXTENTS_DATA {
  HANDLE FileHandle;
  LARGE_INTEGER SourceFileOffset;
  LARGE_INTEGER TargetFileOffset;
  LARGE_INTEGER ByteCount;
};
#endif
#ifndef FILE_SUPPORTS_BLOCK_REFCOUNTING
#define FILE_SUPPORTS_BLOCK_REFCOUNTING 0x08000000
#endif

namespace okq::pkzip {
namespace fs = std::filesystem;

namespace {

constexpr int kInterruptStatus = 128 + 2;  // as SIGINT ends a process on Linux
constexpr int kHangUpStatus = 128 + 1;     // as SIGHUP does

// What a console event finds. The lock makes the temporary file's name and
// the phase change together, as held signals do on Linux.
enum Phase : int { kNothingWritten, kWriting, kRenamed };
SRWLOCK phaseLock = SRWLOCK_INIT;
Phase phase = kNothingWritten;
std::wstring temporaryName;

class PhaseHeld {
 public:
  PhaseHeld() { AcquireSRWLockExclusive(&phaseLock); }
  ~PhaseHeld() { ReleaseSRWLockExclusive(&phaseLock); }
  PhaseHeld(const PhaseHeld&) = delete;
  PhaseHeld& operator=(const PhaseHeld&) = delete;
};

BOOL WINAPI onConsoleEvent(DWORD event) {
  AcquireSRWLockExclusive(&phaseLock);
  // The job is done once the archive is in place; it finishes as usual.
  if (phase == kRenamed) {
    ReleaseSRWLockExclusive(&phaseLock);
    return TRUE;
  }
  // The new file is opened to be deleted while open, so it goes when the
  // process's handles close.
  if (phase == kWriting) DeleteFileW(temporaryName.c_str());
  const bool interrupt = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
  // Nothing of the C runtime runs on this thread: the process ends here.
  TerminateProcess(GetCurrentProcess(), interrupt ? kInterruptStatus : kHangUpStatus);
  return TRUE;
}

// The errno value that says the same as a Win32 error, so that messages and
// remedies read as they do on Linux.
int errnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_INVALID_NAME:
    case ERROR_DIRECTORY:
      return EINVAL;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    default:
      return EIO;
  }
}

int lastErrno() { return errnoOf(GetLastError()); }

// Seconds since 1970 from a FILETIME (100 ns since 1601).
std::int64_t unixSeconds(FILETIME time) {
  constexpr std::int64_t kFrom1601 = 11644473600LL;
  const std::uint64_t ticks = static_cast<std::uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
  return static_cast<std::int64_t>(ticks / 10000000) - kFrom1601;
}

FileInfo infoFrom(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION about{};
  if (!GetFileInformationByHandle(file, &about)) return {};
  FileInfo info;
  info.directory = (about.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  info.regular = !info.directory && GetFileType(file) == FILE_TYPE_DISK;
  info.size = static_cast<std::uint64_t>(about.nFileSizeHigh) << 32 | about.nFileSizeLow;
  // The mode a Unix reader gives the member: read-only stays read-only.
  const bool readOnly = (about.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  info.mode = info.directory ? 040755 : 0100000 | (readOnly ? 0444 : 0644);
  info.mtime = unixSeconds(about.ftLastWriteTime);
  info.links = about.nNumberOfLinks;
  info.volume = about.dwVolumeSerialNumber;
  info.index = static_cast<std::uint64_t>(about.nFileIndexHigh) << 32 | about.nFileIndexLow;
  FILE_BASIC_INFO basic{};
  info.changed = GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic)
                     ? basic.ChangeTime.QuadPart
                     : static_cast<std::int64_t>(static_cast<std::uint64_t>(about.ftLastWriteTime.dwHighDateTime) << 32 |
                                                 about.ftLastWriteTime.dwLowDateTime);
  return info;
}

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (valid()) CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Reads `length` bytes at `offset`; false on an error or an early end.
bool readAt(HANDLE file, char* bytes, std::size_t length, std::uint64_t offset, DWORD& error) {
  while (length > 0) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    if (!ReadFile(file, bytes, static_cast<DWORD>(std::min(length, kBlock)), &got, &at)) {
      error = GetLastError();
      return false;
    }
    if (got == 0) {
      error = ERROR_HANDLE_EOF;
      return false;
    }
    bytes += got;
    length -= got;
    offset += got;
  }
  return true;
}

[[noreturn]] void cannotRead(const std::string& path, int error) {
  throw Refusal("cannot read " + shown(path) + ": " + errnoText(error) +
                (error == EACCES ? "; ask for permission to read it" : "; check the file's name"));
}

// The volume's cluster when it clones blocks, else 0.
std::uint64_t cloneUnitOf(HANDLE file, const fs::path& path) {
  DWORD flags = 0;
  if (!GetVolumeInformationByHandleW(file, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) ||
      (flags & FILE_SUPPORTS_BLOCK_REFCOUNTING) == 0) {
    return 0;
  }
  wchar_t root[MAX_PATH];
  DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
  if (!GetVolumePathNameW(fs::absolute(path).c_str(), root, MAX_PATH) ||
      !GetDiskFreeSpaceW(root, &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters)) {
    return 0;
  }
  return static_cast<std::uint64_t>(sectorsPerCluster) * bytesPerSector;
}

std::optional<FileInfo> infoOf(const fs::path& path) {
  const Handle file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid()) return std::nullopt;
  return infoFrom(file.get());
}

}  // namespace

fs::path hostPath(const std::string& name) { return fs::path(std::u8string(name.begin(), name.end())); }

FileToAdd readFileToAdd(const std::string& path) {
  const fs::path host = hostPath(path);
  FileToAdd file{path, entryNameOf(path, host), {}, {}, {}};
  // The name itself, not what a reparse point there names.
  const Handle input(CreateFileW(host.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                 nullptr));
  if (!input.valid()) cannotRead(path, lastErrno());
  BY_HANDLE_FILE_INFORMATION about{};
  if (!GetFileInformationByHandle(input.get(), &about) && GetFileType(input.get()) == FILE_TYPE_DISK) {
    cannotRead(path, lastErrno());
  }
  if ((about.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    throw Refusal(shown(path) + " is a symbolic link, which PKZIP does not follow; give the file it points to");
  }
  file.info = infoFrom(input.get());
  readWhole(file, [&](char* bytes, std::size_t length) {
    DWORD count = 0;
    if (!ReadFile(input.get(), bytes, static_cast<DWORD>(length), &count, nullptr)) cannotRead(path, lastErrno());
    return static_cast<std::size_t>(count);
  });
  return file;
}

// The name the system opens, as Linux's canonical path is: every link on
// the way resolved, wherever it comes from (a reparse point, or a link of
// the host file system that a compatibility layer does not mark as one).
fs::path withoutLinks(const fs::path& path, bool exists) {
  if (!exists) return path;
  const Handle file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  wchar_t target[32768];
  const DWORD length = file.valid() ? GetFinalPathNameByHandleW(file.get(), target, 32768, FILE_NAME_NORMALIZED)
                                    : 0;
  if (length == 0 || length >= 32768) {
    throw Refusal("cannot open archive " + shownPath(path) + ": " + errnoText(lastErrno()) +
                  "; check the archive's name");
  }
  std::wstring name(target, length);
  if (name.rfind(L"\\\\?\\", 0) == 0 && name.size() > 6 && name[5] == L':') name.erase(0, 4);
  return fs::path(name);
}

// Windows has no descriptor-relative names: the place is the final path.
ArchivePlace::ArchivePlace(const fs::path& resolved) : path_(resolved) {}

ArchivePlace::~ArchivePlace() = default;

std::optional<FileInfo> ArchivePlace::info() const { return infoOf(path_); }

void checkMayWrite(const ArchivePlace& place) {
  const fs::path& archive = place.path();
  // The read-only attribute holds for an administrator too; opening it for
  // writing asks the security. Nothing is written through this handle.
  const DWORD attributes = GetFileAttributesW(archive.c_str());
  int error = 0;
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    error = EACCES;
  } else {
    const Handle file(CreateFileW(archive.c_str(), FILE_WRITE_DATA, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file.valid()) error = lastErrno();
  }
  if (error != 0) {
    throw Refusal(shownPath(archive) + " may not be written (" + errnoText(error) +
                  "); make it writable (attrib -R) or ask its owner");
  }
}

// The file is opened, checked to be the one read and deleted through that
// one handle, so a file put at its name meanwhile stays.
std::optional<std::string> removeMovedFile(const FileToAdd& file) {
  const Handle handle(CreateFileW(hostPath(file.path).c_str(), DELETE | FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (handle.valid()) {
    const FileInfo now = infoFrom(handle.get());
    if (now.volume != file.info.volume || now.index != file.info.index) {
      return "did not remove it: another file took its name while PKZIP ran; check which one you want";
    }
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    if (SetFileInformationByHandle(handle.get(), FileDispositionInfo, &disposition, sizeof disposition)) {
      return std::nullopt;
    }
  }
  return "cannot remove it: " + errnoText(lastErrno()) + "; remove it by hand";
}

ArchiveReader::ArchiveReader(const ArchivePlace& place) : path_(place.path()) {
  const fs::path& path = path_;
  // Shared, so that the replacement may put the new archive at its name.
  handle_ = CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle_ == INVALID_HANDLE_VALUE) {
    const int error = lastErrno();
    handle_ = nullptr;
    throw Refusal("cannot read archive " + shownPath(path) + ": " + errnoText(error) +
                  (error == EACCES ? "; ask its owner for read permission" : "; check the archive's name"));
  }
  info_ = infoFrom(handle_);
}

ArchiveReader::~ArchiveReader() {
  if (handle_ != nullptr) CloseHandle(handle_);
}

std::string ArchiveReader::read(std::uint64_t offset, std::size_t length) const {
  std::string bytes(length, '\0');
  DWORD error = 0;
  if (!readAt(handle_, bytes.data(), length, offset, error)) {
    throw Refusal("cannot read archive " + shownPath(path_) + ": " +
                  (error == ERROR_HANDLE_EOF ? "it is shorter than it was" : errnoText(errnoOf(error))) +
                  "; check the disk and run PKZIP again");
  }
  return bytes;
}

ArchiveWriter::ArchiveWriter(const ArchivePlace& place) : place_(place), archive_(place.path()) {
  const fs::path& archive = archive_;
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
  // Named after the archive and the job, so that a copy left by a crash
  // says what it is; the random part keeps two runs apart.
  const PhaseHeld held;
  DWORD error = ERROR_FILE_EXISTS;
  for (int attempt = 0; attempt < 100 && error == ERROR_FILE_EXISTS; ++attempt) {
    const std::string part = randomPart();
    temporary_ = fs::path(archive.native() + L".PKZIP-unfinished-" + std::wstring(part.begin(), part.end()));
    // Open for deletion too: an interrupted run deletes it while it is open.
    handle_ = CreateFileW(temporary_.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, nullptr,
                          CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    error = handle_ == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
  }
  if (error != ERROR_SUCCESS) {
    handle_ = nullptr;
    const int code = errnoOf(error);
    throw Refusal("cannot write the new archive beside " + shownPath(archive) + ": " + errnoText(code) +
                  remedyFor(code));
  }
  temporaryName = temporary_.native();
  phase = kWriting;
  cloneUnit_ = cloneUnitOf(handle_, archive);
  buffer_.reserve(kBlock);
}

ArchiveWriter::~ArchiveWriter() {
  if (handle_ != nullptr) CloseHandle(handle_);
  if (committed_) return;
  const PhaseHeld held;
  DeleteFileW(temporary_.c_str());
  phase = kNothingWritten;
}

void ArchiveWriter::failed(const std::string& doing, int error) const {
  throw Refusal("cannot " + doing + " the new archive beside " + shownPath(archive_) + ": " + errnoText(error) +
                remedyFor(error));
}

void ArchiveWriter::writeAt(const char* bytes, std::size_t length, std::uint64_t at) {
  while (length > 0) {
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD count = 0;
    if (!WriteFile(handle_, bytes, static_cast<DWORD>(std::min(length, kBlock)), &count, &where)) {
      failed("write", lastErrno());
    }
    if (count == 0) failed("write", ENOSPC);
    bytes += count;
    length -= count;
    at += count;
  }
}

void ArchiveWriter::copyFrom(const ArchiveReader& from, std::uint64_t offset, std::uint64_t length) {
  flush();
  copyKernel(from, offset, length);
}

void ArchiveWriter::copyKernel(const ArchiveReader& from, std::uint64_t offset, std::uint64_t length) {
  // Shared blocks: whole clusters at the same place in a cluster of both
  // files; the new file must already reach over the range.
  const std::uint64_t unit = cloneUnit_;
  if (unit > 0 && offset % unit == 0 && written_ % unit == 0 && length >= unit) {
    const std::uint64_t cloned = length / unit * unit;
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(written_ + cloned);
    DUPLICATE_EXTENTS_DATA extents{};
    extents.FileHandle = from.handle_;
    extents.SourceFileOffset.QuadPart = static_cast<LONGLONG>(offset);
    extents.TargetFileOffset.QuadPart = static_cast<LONGLONG>(written_);
    extents.ByteCount.QuadPart = static_cast<LONGLONG>(cloned);
    DWORD returned = 0;
    if (SetFileInformationByHandle(handle_, FileEndOfFileInfo, &end, sizeof end) &&
        DeviceIoControl(handle_, FSCTL_DUPLICATE_EXTENTS_TO_FILE, &extents, sizeof extents, nullptr, 0, &returned,
                        nullptr)) {
      offset += cloned;
      length -= cloned;
      written_ += cloned;
      position_ += cloned;
    } else {
      cloneUnit_ = 0;
      end.EndOfFile.QuadPart = static_cast<LONGLONG>(written_);
      SetFileInformationByHandle(handle_, FileEndOfFileInfo, &end, sizeof end);
    }
  }
  std::string block;
  while (length > 0) {
    block.resize(static_cast<std::size_t>(std::min<std::uint64_t>(length, kBlock)));
    DWORD error = 0;
    if (!readAt(from.handle_, block.data(), block.size(), offset, error)) {
      failed("copy the archive into", error == ERROR_HANDLE_EOF ? EIO : errnoOf(error));
    }
    writeAt(block.data(), block.size(), written_);
    offset += block.size();
    length -= block.size();
    written_ += block.size();
    position_ += block.size();
  }
}

void ArchiveWriter::commit(ArchiveReader* old) {
  flush();
  if (!FlushFileBuffers(handle_)) failed("write", lastErrno());
  CloseHandle(handle_);
  handle_ = nullptr;
  const PhaseHeld held;
  if (old != nullptr) {
    CloseHandle(old->handle_);
    old->handle_ = nullptr;
    // One replacing move, so that a crash leaves the old archive or the new
    // one at the name: ReplaceFileW would keep the old file's security too,
    // but moves it aside first, and a crash between its steps leaves no
    // archive at the name. The new file has the directory's inherited
    // security, as the old one had unless someone set its own; its
    // attributes (hidden, archive and the like) are given to it here.
    checkUnchanged(*old);
    const DWORD attributes = GetFileAttributesW(archive_.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) SetFileAttributesW(temporary_.c_str(), attributes);
    if (!MoveFileExW(temporary_.c_str(), archive_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      failed("rename", lastErrno());
    }
  } else if (!MoveFileExW(temporary_.c_str(), archive_.c_str(), MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
      throw Refusal(shownPath(archive_) + " appeared while PKZIP was creating it; run PKZIP again");
    }
    failed("rename", errnoOf(error));
  }
  committed_ = true;
  phase = kRenamed;
}

}  // namespace okq::pkzip
