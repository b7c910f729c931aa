// The archive's files on Windows, for the same appender: the new archive is
// made beside the old with CREATE_NEW, filled by block cloning where the
// volume shares blocks (FSCTL_DUPLICATE_EXTENTS_TO_FILE, ReFS) and by large
// reads and writes elsewhere, flushed to the disk, and put in place by one
// MoveFileExW, replacing and writing through. What that move would lose of
// the old file (its security, its named streams, its creation time) is
// given to the new one first.
//
// Every file call takes the absolute, extended-length form of its path
// (\\?\C:\..., \\?\UNC\...), so a path past MAX_PATH works wherever the
// system allows it (the manifest declares the programs long-path aware).
//
// Another program may hold the archive open (a virus scanner, Explorer's
// zip view, an archiver). Windows then refuses to open it for what PKZIP
// needs or to replace it; PKZIP tries again for a while before it says so.
#include <windows.h>
#include <aclapi.h>
#include <winioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "pkzip/archive_file.hh"
#include "pkzip/archive_file_shared.hh"
#include "pkzip/long_path_win32.hh"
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

// How long a held archive is tried again before PKZIP gives up: 2 s in the
// program; a build for the tests waits longer (cmake/windows.cmake).
#ifndef PKZIP_HELD_WAIT_MS
#define PKZIP_HELD_WAIT_MS 2000
#endif
constexpr ULONGLONG kHeldWaitMs = PKZIP_HELD_WAIT_MS;
constexpr DWORD kHeldRetryMs = 50;

// What an ERROR_ACCESS_DENIED may be besides a lack of rights.
enum class Denial {
  kRights,     // only a holder without delete sharing is told apart
  kAnyHolder,  // a replacing move: any other open of the file refuses it
};

// Whether another program's open of the archive is what refused `error`.
// A replacing move over a file open without delete sharing fails with
// ERROR_ACCESS_DENIED, as a lack of rights does; an open for deleting tells
// them apart, since only a holder makes it a sharing violation. Over a file
// open with delete sharing (the search indexer and virus scanners open so)
// the move is refused the same way while the handle stays open, though the
// open for deleting succeeds: for the move, an open that shares nothing
// tells whether any handle is open.
bool heldOpen(const std::wstring& path, DWORD error, Denial denial) {
  if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) return true;
  if (error != ERROR_ACCESS_DENIED) return false;
  const auto sharing = [&](DWORD share) {
    const Handle probe(
        CreateFileW(path.c_str(), DELETE, share, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return !probe.valid() && GetLastError() == ERROR_SHARING_VIOLATION;
  };
  if (sharing(kShareAll)) return true;
  return denial == Denial::kAnyHolder && sharing(0);
}

// Runs `attempt` (true when done, else GetLastError() says why) until it is
// done, fails for another reason than a holder of the archive, or the
// holder has kept it for kHeldWaitMs. The error that ended it;
// ERROR_SUCCESS when done. A wait that lasts kWaitToldAfterMs is told to
// the place's notice (standard error, where a user of okquill sees it), as
// on Linux; a virus scanner's moment is not.
DWORD untilReleased(const ArchivePlace& place, const std::wstring& longPath, const std::function<bool()>& attempt,
                    Denial denial = Denial::kRights) {
  const ULONGLONG start = GetTickCount64();
  bool told = false;
  for (;;) {
    if (attempt()) return ERROR_SUCCESS;
    const DWORD error = GetLastError();
    if (!heldOpen(longPath, error, denial)) return error;
    const ULONGLONG waited = GetTickCount64() - start;
    if (waited >= kHeldWaitMs) {
      throw Refusal("another program has " + shownPath(place.path()) +
                    " open (an archiver, Explorer's view of it or a virus scanner); close it and run PKZIP again");
    }
    if (!told && waited >= static_cast<ULONGLONG>(kWaitToldAfterMs)) {
      place.tell("Waiting: another program has " + shownPath(place.path()) + " open");
      told = true;
    }
    Sleep(kHeldRetryMs);
  }
}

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

// The volume's cluster when it clones blocks, else 0.
std::uint64_t cloneUnitOf(HANDLE file, const fs::path& path) {
  DWORD flags = 0;
  if (!GetVolumeInformationByHandleW(file, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) ||
      (flags & FILE_SUPPORTS_BLOCK_REFCOUNTING) == 0) {
    return 0;
  }
  const std::wstring longPath = longPathOf(path);
  std::vector<wchar_t> root(longPath.size() + 2);
  DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
  if (!GetVolumePathNameW(longPath.c_str(), root.data(), static_cast<DWORD>(root.size())) ||
      !GetDiskFreeSpaceW(root.data(), &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters)) {
    return 0;
  }
  return static_cast<std::uint64_t>(sectorsPerCluster) * bytesPerSector;
}

std::optional<FileInfo> infoOf(const fs::path& path) {
  const Handle file(CreateFileW(longPathOf(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid()) return std::nullopt;
  return infoFrom(file.get());
}

// The old archive's access list, inherited or its own, protected from
// inheritance or not, on the new file: the directory gives a new file only
// what it inherits. Its owner and group where this user may give them, else
// the new file is the user's, as with any program that replaces a file.
// ERROR_SUCCESS, or the error that refuses the update.
DWORD carrySecurity(HANDLE from, HANDLE to) {
  // A volume that keeps no access lists (FAT, exFAT) has none to carry.
  DWORD flags = 0;
  if (GetVolumeInformationByHandleW(to, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
      (flags & FILE_PERSISTENT_ACLS) == 0) {
    return ERROR_SUCCESS;
  }
  PSID owner = nullptr;
  PSID group = nullptr;
  PACL access = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  DWORD error = GetSecurityInfo(from, SE_FILE_OBJECT,
                                OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                &owner, &group, &access, nullptr, &descriptor);
  if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION) return ERROR_SUCCESS;
  if (error != ERROR_SUCCESS) return error;
  const std::unique_ptr<void, decltype(&LocalFree)> freed(descriptor, &LocalFree);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (!GetSecurityDescriptorControl(descriptor, &control, &revision)) return GetLastError();
  const SECURITY_INFORMATION kind =
      DACL_SECURITY_INFORMATION |
      ((control & SE_DACL_PROTECTED) != 0 ? PROTECTED_DACL_SECURITY_INFORMATION : UNPROTECTED_DACL_SECURITY_INFORMATION);
  error = SetSecurityInfo(to, SE_FILE_OBJECT, kind, nullptr, nullptr, access, nullptr);
  if (error != ERROR_SUCCESS) return error;
  // Giving an owner takes a handle that may write it; the user's own
  // handle to a new file may not.
  const Handle owning(ReOpenFile(to, WRITE_OWNER, kShareAll, 0));
  if (!owning.valid()) return ERROR_SUCCESS;
  error = SetSecurityInfo(owning.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION,
                          owner, group, nullptr, nullptr);
  const bool mayNotGive =
      error == ERROR_ACCESS_DENIED || error == ERROR_INVALID_OWNER || error == ERROR_PRIVILEGE_NOT_HELD;
  return mayNotGive ? ERROR_SUCCESS : error;
}

// Copies one named stream (":Zone.Identifier:$DATA") of `from` to `to`.
DWORD copyStream(const std::wstring& from, const std::wstring& to) {
  const Handle input(CreateFileW(from.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!input.valid()) return GetLastError();
  const Handle output(CreateFileW(to.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_FLAG_WRITE_THROUGH,
                                  nullptr));
  if (!output.valid()) return GetLastError();
  std::string block(64 * 1024, '\0');
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(input.get(), block.data(), static_cast<DWORD>(block.size()), &got, nullptr)) return GetLastError();
    if (got == 0) return ERROR_SUCCESS;
    DWORD put = 0;
    if (!WriteFile(output.get(), block.data(), got, &put, nullptr)) return GetLastError();
    if (put != got) return ERROR_DISK_FULL;
  }
}

// The old archive's named streams (the Zone.Identifier that marks a
// download, say) on the new file; a volume without streams has none.
DWORD carryStreams(const std::wstring& from, const std::wstring& to) {
  WIN32_FIND_STREAM_DATA stream{};
  const HANDLE found = FindFirstStreamW(from.c_str(), FindStreamInfoStandard, &stream, 0);
  if (found == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    const bool none = error == ERROR_HANDLE_EOF || error == ERROR_INVALID_PARAMETER ||
                      error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION || error == ERROR_CALL_NOT_IMPLEMENTED;
    return none ? ERROR_SUCCESS : error;
  }
  DWORD error = ERROR_SUCCESS;
  do {
    const std::wstring name = stream.cStreamName;
    if (name != L"::$DATA") error = copyStream(from + name, to + name);
  } while (error == ERROR_SUCCESS && FindNextStreamW(found, &stream));
  if (error == ERROR_SUCCESS && GetLastError() != ERROR_HANDLE_EOF) error = GetLastError();
  FindClose(found);
  return error;
}


}  // namespace

fs::path hostPath(const std::string& name) { return fs::path(std::u8string(name.begin(), name.end())); }

FileToAdd readFileToAdd(const std::string& path) {
  const fs::path host = hostPath(path);
  FileToAdd file{path, entryNameOf(path, host), {}, {}, {}};
  // The name itself, not what a reparse point there names; kept open until
  // the member is written, the reader owning it.
  const auto input = std::make_shared<Handle>(CreateFileW(longPathOf(host).c_str(), GENERIC_READ,
                                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                                          FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                                          nullptr));
  if (!input->valid()) cannotRead(path, lastErrno());
  BY_HANDLE_FILE_INFORMATION about{};
  if (!GetFileInformationByHandle(input->get(), &about) && GetFileType(input->get()) == FILE_TYPE_DISK) {
    cannotRead(path, lastErrno());
  }
  if ((about.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) refuseLink(path);
  file.info = infoFrom(input->get());
  takeReader(file, [input, path](char* bytes, std::size_t length) {
    DWORD count = 0;
    if (!ReadFile(input->get(), bytes, static_cast<DWORD>(length), &count, nullptr)) cannotRead(path, lastErrno());
    return static_cast<std::size_t>(count);
  });
  return file;
}

// The name the system opens, as Linux's canonical path is: every link on
// the way resolved, wherever it comes from (a reparse point, or a link of
// the host file system that a compatibility layer does not mark as one).
// Some network redirectors and RAM disks cannot give the normalized name:
// then the name as opened, and failing that the path as given.
fs::path withoutLinks(const fs::path& path, bool exists) {
  if (!exists) return path;
  const Handle file(CreateFileW(longPathOf(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid()) {
    throw Refusal("cannot open archive " + shownPath(path) + ": " + errnoText(lastErrno()) +
                  "; check the archive's name");
  }
  std::vector<wchar_t> target(32768);
  DWORD length = 0;
  for (const DWORD kind : {FILE_NAME_NORMALIZED, FILE_NAME_OPENED}) {
    length = GetFinalPathNameByHandleW(file.get(), target.data(), static_cast<DWORD>(target.size()), kind);
    if (length > 0 && length < target.size()) break;
    length = 0;
  }
  if (length == 0) return path;
  std::wstring name(target.data(), length);
  if (name.rfind(L"\\\\?\\", 0) == 0 && name.size() > 6 && name[5] == L':') name.erase(0, 4);
  return fs::path(name);
}

// Windows has no descriptor-relative names: the place is the final path.
ArchivePlace::ArchivePlace(const fs::path& resolved, Notice notice) : path_(resolved), notice_(std::move(notice)) {}

ArchivePlace::~ArchivePlace() = default;

std::optional<FileInfo> ArchivePlace::info() const { return infoOf(path_); }

void checkMayWrite(const ArchivePlace& place) {
  const fs::path& archive = place.path();
  // The read-only attribute holds for an administrator too; opening it for
  // writing asks the security. Nothing is written through this handle.
  const std::wstring longPath = longPathOf(archive);
  const DWORD attributes = GetFileAttributesW(longPath.c_str());
  int error = 0;
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    error = EACCES;
  } else {
    // A holder that does not share writing refuses this open too.
    const DWORD failure = untilReleased(place, longPath, [&] {
      return Handle(CreateFileW(longPath.c_str(), FILE_WRITE_DATA, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr))
          .valid();
    });
    if (failure != ERROR_SUCCESS) error = errnoOf(failure);
  }

  if (error != 0) {
    throw Refusal(shownPath(archive) + " may not be written (" + errnoText(error) +
                  "); make it writable (attrib -R) or ask its owner");
  }
}

// The file is opened, checked to be the one read and deleted through that
// one handle, so a file put at its name meanwhile stays.
std::optional<std::string> removeMovedFile(const FileToAdd& file) {
  const Handle handle(CreateFileW(longPathOf(hostPath(file.path)).c_str(), DELETE | FILE_READ_ATTRIBUTES, kShareAll, nullptr,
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
  const std::wstring longPath = longPathOf(path);
  const DWORD failure = untilReleased(place, longPath, [&] {
    handle_ = CreateFileW(longPath.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
    return handle_ != INVALID_HANDLE_VALUE;
  });
  if (failure != ERROR_SUCCESS) {
    const int error = errnoOf(failure);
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
    if (error == ERROR_HANDLE_EOF) throw archiveChanged(path_);
    throw Refusal("cannot read archive " + shownPath(path_) + ": " + errnoText(errnoOf(error)) +
                  "; check the disk and run PKZIP again");
  }
  return bytes;
}

ArchiveWriter::ArchiveWriter(const ArchivePlace& place, safe_replace::UnfinishedRecord* record)
    : place_(place), archive_(place.path()) {
  // Named after the archive and the job, so that a copy left by a crash
  // says what it is; the random part keeps two runs apart. Open for
  // deletion too: an interrupted run deletes it while it is open; and for
  // its access list, which it is given from the old archive.
  safe_replace::ReplacementFile::Options options;
  options.mark = ".PKZIP-unfinished-";
  options.readable = true;
  options.extraAccess = DELETE | WRITE_DAC;
  options.share = FILE_SHARE_DELETE;
  options.record = record;
  if (const DWORD error = file_.create(longPathOf(archive_), options); error != ERROR_SUCCESS) {
    const int code = errnoOf(error);
    throw Refusal("cannot write the new archive beside " + shownPath(archive_) + ": " + errnoText(code) +
                  remedyFor(code));
  }
  cloneUnit_ = cloneUnitOf(file_.handle(), archive_);
  buffer_.reserve(kBlock);
}

ArchiveWriter::~ArchiveWriter() = default;

void ArchiveWriter::writeAt(const char* bytes, std::size_t length, std::uint64_t at) {
  while (length > 0) {
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD count = 0;
    if (!WriteFile(file_.handle(), bytes, static_cast<DWORD>(std::min(length, kBlock)), &count, &where)) {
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
    if (SetFileInformationByHandle(file_.handle(), FileEndOfFileInfo, &end, sizeof end) &&
        DeviceIoControl(file_.handle(), FSCTL_DUPLICATE_EXTENTS_TO_FILE, &extents, sizeof extents, nullptr, 0, &returned,
                        nullptr)) {
      offset += cloned;
      length -= cloned;
      written_ += cloned;
      position_ += cloned;
    } else {
      cloneUnit_ = 0;
      end.EndOfFile.QuadPart = static_cast<LONGLONG>(written_);
      SetFileInformationByHandle(file_.handle(), FileEndOfFileInfo, &end, sizeof end);
    }
  }
  std::string block;
  while (length > 0) {
    block.resize(static_cast<std::size_t>(std::min<std::uint64_t>(length, kBlock)));
    DWORD error = 0;
    if (!readAt(from.handle_, block.data(), block.size(), offset, error)) {
      if (error == ERROR_HANDLE_EOF) throw archiveChanged(archive_);
      failed("copy the archive into", errnoOf(error));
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
  const std::wstring target = longPathOf(archive_);
  using Over = safe_replace::ReplacementFile::Over;
  // One replacing move, so that a crash leaves the old archive or the new
  // one at the name: ReplaceFileW would keep what the old file carries, but
  // moves it aside first, and a crash between its steps leaves no archive
  // at the name. So the new file is given it here: the old one's creation
  // time, security and named streams, then its attributes (hidden, archive
  // and the like) once the file is closed.
  if (old != nullptr) {
    FILETIME created{};
    if (!GetFileTime(old->handle_, &created, nullptr, nullptr) ||
        !SetFileTime(file_.handle(), &created, nullptr, nullptr)) {
      failed("set the creation time of", lastErrno());
    }
    if (const DWORD error = carrySecurity(old->handle_, file_.handle()); error != ERROR_SUCCESS) {
      failed("set the security of", errnoOf(error));
    }
    if (const DWORD error = carryStreams(target, file_.path()); error != ERROR_SUCCESS) {
      failed("copy the named streams to", errnoOf(error));
    }
  }
  if (const DWORD error = file_.sync(); error != ERROR_SUCCESS) failed("write", errnoOf(error));
  file_.close();
  if (old == nullptr) {
    const DWORD error = file_.putInPlace(Over::kNothing);
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
      throw Refusal(shownPath(archive_) + " appeared while PKZIP was creating it; run PKZIP again");
    }
    if (error != ERROR_SUCCESS) failed("rename", errnoOf(error));
    return;
  }
  CloseHandle(old->handle_);
  old->handle_ = nullptr;
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) SetFileAttributesW(file_.path().c_str(), attributes);
  // A holder of the old archive keeps the move from replacing it; the
  // console's events wait only for one try at a time. A holder may write
  // the archive meanwhile: each try checks it is still the one read.
  const DWORD failure = untilReleased(place_, target, [&] {
    const DWORD error = file_.putInPlace(Over::kAnything, [&] { checkUnchanged(*old); });
    SetLastError(error);
    return error == ERROR_SUCCESS;
  }, Denial::kAnyHolder);
  if (failure != ERROR_SUCCESS) failed("rename", errnoOf(failure));
}

}  // namespace okq::pkzip
