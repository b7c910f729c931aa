// One way to replace a file whole: a new file is made beside the name, under
// the caller's mark and a random part (FILE_ID.DIZ.okquill-new-Ab3xYz), and
// only by this process (exclusively, never through a link); the caller writes
// it through its descriptor or handle; it is synced to the disk and put over
// the name in one step (a rename; on Windows a replacing move that writes
// through), and the directory is synced where the host has that. Until then
// the name holds what it held, and a failure at any step leaves it so.
//
// On Linux every name is taken relative to the directory's descriptor, so
// that a directory on the way swapped for a link meanwhile changes nothing
// (safe_replace_linux.cc). Its plain form (safe_replace_plain.cc), for a file
// system in memory where this process is the only one, takes paths, has
// nothing to sync and puts the file in place by rename().
//
// A signal that ends the process (on Windows: the console control handler,
// on its own thread) cannot unwind to the destructor, so the new file's
// name is also kept in an UnfinishedRecord, which the handler reads to
// remove it: on Linux with async-signal-safe calls only.
//
// What may stand at the name, what identity the new file carries and what
// locks are taken are the callers' business: this unit knows neither
// program.
#pragma once

#include <atomic>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#ifdef _WIN32
#include <windows.h>
#else
#include <limits.h>
#include <signal.h>
#endif

namespace okq::safe_replace {

#ifdef _WIN32
using Error = DWORD;  // a Win32 error code; ERROR_SUCCESS (0) when done
#else
using Error = int;    // an errno value; 0 when done
#endif

// Six letters and digits that another user cannot guess ahead of time.
std::string randomPart();

// The one unfinished file of a program, for a handler that ends the
// process. Only the file that this process made is recorded (never one
// someone else had made under that name), and only until it is in place.
class UnfinishedRecord {
 public:
#ifdef _WIN32
  UnfinishedRecord() = default;
#else
  // `readers`: the signals whose handlers call removeUnfinished(). They are
  // held back while the record and the file change together (the file made
  // and recorded, the file renamed and the record told), so a handler
  // never sees one without the other. Others (a crash) may find a new file
  // not yet recorded: it stays, as after SIGKILL.
  explicit UnfinishedRecord(std::initializer_list<int> readers = {});
#endif
  UnfinishedRecord(const UnfinishedRecord&) = delete;
  UnfinishedRecord& operator=(const UnfinishedRecord&) = delete;

  // For a handler about to end the process: removes the recorded file
  // unless it has been put in place, and says whether it has been (the job
  // is done, and may be let finish). On Linux async-signal-safe; on Windows
  // under the record's lock.
  bool removeUnlessPlaced() noexcept;
#ifdef _WIN32
  // The same, and then ends the process with `status` still holding the
  // lock, so that nothing is made or moved meanwhile; returns (true) only
  // when the file has been put in place.
  bool endUnlessPlaced(UINT status) noexcept;
#endif

 private:
  friend class ReplacementFile;
  enum State : int { kNone, kUnfinished, kPlaced };
#ifdef _WIN32
  bool removeLocked() noexcept;
  SRWLOCK lock_ = SRWLOCK_INIT;
  State state_ = kNone;
  std::wstring name_;
#else
  std::atomic<int> state_{kNone};
  int directory_ = -1;
  char name_[PATH_MAX] = {};  // in directory_ (AT_FDCWD: a path)
  sigset_t readers_{};
#endif
};

class ReplacementFile {
 public:
  struct Options {
    // Put between the name and the random part: what a leftover says it is.
    std::string_view mark;
    // Also open for reading (the caller copies into it by the kernel).
    bool readable = false;
#ifdef _WIN32
    // Access and sharing the caller needs beyond writing (DELETE, WRITE_DAC;
    // FILE_SHARE_DELETE).
    DWORD extraAccess = 0;
    DWORD share = 0;
#else
    // The mode it is made with, the umask applied.
    unsigned mode = 0600;
    // Asked when a call was interrupted by a signal's handler: true makes it
    // again, false gives up with EINTR. Null: always again.
    bool (*keepWaiting)() = nullptr;
#endif
    UnfinishedRecord* record = nullptr;
  };

  ReplacementFile() = default;
  // Removes the new file unless it was put in place.
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // Makes the new file beside `name`: on Linux `name` is one component in
  // `directory` (a descriptor, O_PATH will do, or AT_FDCWD); on Windows it
  // is the whole path. A name already taken is tried again under another
  // random part.
#ifdef _WIN32
  Error create(const std::wstring& name, const Options& options);
  HANDLE handle() const { return handle_; }
  // The new file's own path.
  const std::wstring& path() const { return newName_; }
#else
  Error create(int directory, const std::string& name, const Options& options);
  int fd() const { return fd_; }
  // The new file's own name in the directory.
  const std::string& newName() const { return newName_; }
#endif
  bool isOpen() const;

  // Writes all of `bytes` at the file's position; a write that makes no
  // progress is a full disk.
  Error writeAll(std::string_view bytes);
  // Forces what was written to the disk. A file system that cannot sync
  // (Linux: fsync's EINVAL, EROFS) has nothing to sync.
  Error sync();
  // Closes the file, keeping its name; Windows moves no file that is open.
  Error close();

  enum class Over { kAnything, kNothing };
  // Closes the file if it is open and puts it at the name: over what stands
  // there, or (kNothing) only where nothing does (EEXIST, ERROR_FILE_EXISTS
  // or ERROR_ALREADY_EXISTS otherwise). `lastCheck` runs just before, with
  // the record's readers held back; what it throws leaves everything as it
  // was. Then the directory is synced (its failure is not one: the file is
  // in place, as a crash would leave it too).
  Error putInPlace(Over over, const std::function<void()>& lastCheck = {});

  // Removes the new file; the name keeps what stood there.
  void abandon() noexcept;

 private:
  Options options_;
#ifdef _WIN32
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  std::wstring name_;
  std::wstring newName_;
#else
  bool again(int error) const;
  // Whether `record` holds this file as unfinished.
  bool records(const UnfinishedRecord* record) const;
  // The steps both POSIX forms take, around their own calls: `openNew`
  // makes a name exclusively (a descriptor, or -1 and errno), `rename` puts
  // it in place (0, or -1 and errno), `remove` removes it.
  Error makeBeside(const std::string& base, const std::function<int(const char* name)>& openNew);
  Error placeWith(const std::function<void()>& lastCheck, const std::function<int()>& rename);
  void abandonWith(const std::function<void()>& remove) noexcept;
  int fd_ = -1;
  int directory_ = -1;  // our own descriptor of the name's directory
  std::string name_;
  std::string newName_;
#endif
};

}  // namespace okq::safe_replace
