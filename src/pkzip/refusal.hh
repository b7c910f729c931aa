// Why the archiver stops: a Refusal carries the one line the user is told.
// Everything that can go wrong before the new archive is in place is a
// Refusal, so the archive and the files to add are still as they were when
// one is thrown. A UsageError is a command line the archiver does not take.
// What can go wrong after is an ArchiveReplaced.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace okq::pkzip {

class Refusal : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class UsageError : public Refusal {
 public:
  using Refusal::Refusal;
};

// The archive's central directory or end records do not parse; the text
// says what is wrong with them, the caller says which archive.
class DirectoryError : public Refusal {
 public:
  using Refusal::Refusal;
};

// Two end records that each lead to a central directory of their own:
// readers differ in which they take, so what the archive holds depends on
// the reader.
class TwoEndRecordsError : public Refusal {
 public:
  using Refusal::Refusal;
};

// One part of an archive split over several disks, which cannot be updated
// by itself.
class MultiDiskError : public Refusal {
 public:
  using Refusal::Refusal;
};

// The new archive was put in place, but the name no longer held it right
// after: another program renamed its own archive over it. Not a Refusal,
// since the archive did change; no file to add is removed.
class ArchiveReplaced : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A name as it may appear inside a one-line message: control characters
// (a newline in a file name, say) would break the line or act on the
// terminal, so they show as '?' (plain_text/controls_shown.hh).
std::string shown(std::string_view name);
// The same for a path, in UTF-8 on every host.
std::string shownPath(const std::filesystem::path& path);

// The text of an errno value.
std::string errnoText(int error);

// What the user can do about a failure to write, by its errno value: the
// end of a message, from its "; " on.
std::string remedyFor(int error);

}  // namespace okq::pkzip
