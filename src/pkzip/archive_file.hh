// The operating system's side of updating an archive: the old archive read
// by offset, the new one written beside it under a name that says what it
// is, the kernel's copy of the unchanged part (a clone of its blocks where
// the file system shares them, else an in-kernel copy, else large reads and
// writes), and the commit: identity, fsync, rename, fsync of the directory.
//
// Other programs act at the same time. The archive's path is resolved once;
// on Linux its directory is then opened without following a link, and the
// archive, the new file, the rename and the directory's fsync all go through
// that descriptor, so that a directory swapped for a link meanwhile changes
// nothing. The archive is locked (flock) for the whole update, so a second
// PKZIP waits for the first; a writer that does not lock is caught by a
// check just before the rename, which then refuses, and one that renames its
// own archive over the name just after it by a check once the new archive
// is in place, which then keeps the files (ArchiveReplaced).
//
// The new archive is the safe replace's (safe_replace/): made beside the
// archive, synced, renamed over it. While it exists, its name is in the
// UnfinishedRecord the writer is given (if any), for the program's stop
// signals (stop_signals.hh) to remove it.
//
// The files the archiver reads, checks and removes are the operating
// system's side too, and so are here: names are UTF-8 on every host.
//
// Each host brings its own definitions, chosen when it is linked:
// archive_file_linux.cc (Linux; what it shares with the plain one in
// archive_file_posix.cc), archive_file_win32.cc, and archive_file_plain.cc
// for a file system in memory where this process is the only one at work
// (paths as given, no lock, no clone, no sync, a plain rename).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "pkzip/zip_directory.hh"
#include "safe_replace/safe_replace.hh"

namespace okq::pkzip {

// What the archiver needs to know of a file, in the same terms on every host.
struct FileInfo {
  bool regular = false;
  bool directory = false;
  std::uint64_t size = 0;
  std::uint32_t mode = 0;  // the Unix mode: type and permission bits
  std::int64_t mtime = 0;  // seconds since 1970
  std::uint64_t links = 1;
  // The file's identity: the same two numbers are the same file.
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  // Nanoseconds of the last change of the file or of its inode, on the
  // host's own clock: a writer that keeps the file and its size still
  // moves this.
  std::int64_t changed = 0;
};

// A directory held open, so that a name in it means what it meant when it
// was opened whatever happens to the path meanwhile.
struct HostDirectory;

// A line for standard error that fails nothing (a wait for another
// program's hold on the archive, a bit the new archive does not keep), its
// newline left to the caller.
using Notice = std::function<void(const std::string& line)>;

// How long a wait for another program's hold on the archive lasts before
// PKZIP says that it waits: a second PKZIP's turn usually takes less.
inline constexpr int kWaitToldAfterMs = 1000;

// The host's path for a UTF-8 name.
std::filesystem::path hostPath(const std::string& name);

// A file to move into the archive, opened. Throws Refusal for a symbolic
// link (nothing is read through one), for anything but a regular file, and
// for a file that cannot be opened.
struct FileToAdd {
  std::string path;       // as given
  std::string entryName;  // its last component, UTF-8
  FileInfo info;
  // Reads its next bytes, 0 at its end (which may be past info.size when
  // it grows meanwhile); throws Refusal when it cannot be read.
  std::function<std::size_t(char*, std::size_t)> readSome;
  std::shared_ptr<HostDirectory> directory;  // where it was read; Linux only
};
FileToAdd readFileToAdd(const std::string& path);

// The archive as a rename must see it: a link resolved to the file it
// names, and for an archive still to be created, its directory's links.
// Throws Refusal.
std::filesystem::path withoutLinks(const std::filesystem::path& path, bool exists);

// The archive's directory, opened once from a path without links (a link
// found on the way now refuses), and the archive's name in it; with where
// the update's notices go.
class ArchivePlace {
 public:
  // Throws Refusal.
  explicit ArchivePlace(const std::filesystem::path& resolved, Notice notice = {});
  ~ArchivePlace();
  ArchivePlace(const ArchivePlace&) = delete;
  ArchivePlace& operator=(const ArchivePlace&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // What is at the name now, a link not followed; nothing when there is none.
  std::optional<FileInfo> info() const;
  // Gives `line` to the notice, if there is one.
  void tell(const std::string& line) const {
    if (notice_) notice_(line);
  }

 private:
  friend class ArchiveReader;
  friend class ArchiveWriter;
  friend void checkMayWrite(const ArchivePlace& archive);
  std::filesystem::path path_;
  Notice notice_;
#ifndef _WIN32
  int directory_ = -1;
  std::string name_;
#endif
};

// Throws Refusal when the archive may not be written by this user.
void checkMayWrite(const ArchivePlace& archive);

// Removes a file that was moved into the archive, if it is still the file
// that was read; when it is not removed, the rest of a message that starts
// "added FILE to ARCHIVE but ".
std::optional<std::string> removeMovedFile(const FileToAdd& file);

class ArchiveReader : public ByteSource {
 public:
  // Opens the archive and waits for its lock (on the archive file itself,
  // never its directory): a second PKZIP on it waits here for the first,
  // and then takes the archive that the first put in place. Anyone who may
  // read the archive can hold it so; a wait longer than kWaitToldAfterMs is
  // told to the place's notice. A file system without locks is updated
  // without. Throws Refusal when it cannot be opened.
  explicit ArchiveReader(const ArchivePlace& place);
  ~ArchiveReader() override;
  ArchiveReader(const ArchiveReader&) = delete;
  ArchiveReader& operator=(const ArchiveReader&) = delete;

  const FileInfo& info() const { return info_; }
  std::uint64_t size() const override { return info_.size; }
  std::string read(std::uint64_t offset, std::size_t length) const override;

 private:
  friend class ArchiveWriter;
  std::filesystem::path path_;
#ifdef _WIN32
  void* handle_ = nullptr;  // a HANDLE
#else
  int fd_ = -1;
#endif
  FileInfo info_;
};

class ArchiveWriter {
 public:
  // Creates the new file in the archive's directory, its name kept in
  // `record` while it is unfinished. Throws Refusal.
  ArchiveWriter(const ArchivePlace& archive, safe_replace::UnfinishedRecord* record);
  // Removes the new file unless it was committed.
  ~ArchiveWriter();
  ArchiveWriter(const ArchiveWriter&) = delete;
  ArchiveWriter& operator=(const ArchiveWriter&) = delete;

  void append(std::string_view bytes);
  // Writes `bytes` again over what was appended at `position` (a header
  // whose sizes are known only after what follows it).
  void overwrite(std::uint64_t position, std::string_view bytes);
  // Appends `length` bytes of `from` starting at `offset`.
  void copyFrom(const ArchiveReader& from, std::uint64_t offset, std::uint64_t length);
  std::uint64_t position() const { return position_; }

  // Gives the new file the old archive's identity (`old`'s owner and
  // group, mode, extended attributes and access control list; on Windows
  // its attributes; null for a new archive: what a new file gets), makes it
  // durable and puts it in place of the archive, if the archive at the name
  // is still the one read (the same file, size and change time); a new
  // archive never replaces a file that appeared meanwhile. Windows replaces
  // no file that is open, so `old` is closed first there and is not read
  // after. Throws Refusal, and then the archive is as it was; on Linux,
  // ArchiveReplaced when the name no longer holds the new archive once it
  // is in place.
  void commit(ArchiveReader* old);

 private:
  void flush();
  void writeAt(const char* bytes, std::size_t length, std::uint64_t at);
  void copyKernel(const ArchiveReader& from, std::uint64_t offset, std::uint64_t length);
  [[noreturn]] void failed(const std::string& doing, int error) const;
  void checkUnchanged(const ArchiveReader& old) const;
#ifndef _WIN32
  void keepIdentity(const ArchiveReader& old);
  // The mode the new file `to` keeps of the old archive's (Linux).
  std::uint32_t keptMode(const FileInfo& old, int to) const;
  // Appends by plain reads and writes.
  void copyByReads(const ArchiveReader& from, std::uint64_t offset, std::uint64_t length);
  // The refusal for a new file that cannot be made, by its errno value.
  [[noreturn]] void cannotCreate(int error) const;
  // The old archive's identity (keepIdentity), or for a new archive what a
  // new file gets: the umask's permission bits.
  void giveIdentity(ArchiveReader* old);
  // The new archive put in place of `old` (none: where nothing stands), if
  // the archive at the name is still the one read; throws Refusal.
  void putInPlace(ArchiveReader* old);
#endif

  const ArchivePlace& place_;
  std::filesystem::path archive_;
  safe_replace::ReplacementFile file_;
#ifdef _WIN32
  std::uint64_t cloneUnit_ = 0;  // the volume's cluster, where it clones blocks
#endif
  std::string buffer_;
  std::uint64_t position_ = 0;   // bytes of the new archive so far, buffered ones included
  std::uint64_t written_ = 0;    // of those, on their way to the file
  bool mayClone_ = true;
  bool mayCopyInKernel_ = true;
};

}  // namespace okq::pkzip
