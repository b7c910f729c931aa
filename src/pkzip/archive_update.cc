#include "pkzip/archive_update.hh"

#include <algorithm>
#include <filesystem>
#include <optional>

#include "pkzip/archive_file.hh"
#include "pkzip/refusal.hh"
#include "pkzip/zip_directory.hh"
#include "pkzip/zip_member.hh"
#include "plain_text/ascii_case.hh"

namespace okq::pkzip {
namespace fs = std::filesystem;

namespace {

Refusal notRegular(const fs::path& archive) {
  return Refusal(shownPath(archive) + " is not a regular file; give the name of a zip archive");
}

Refusal notUpdatable(const fs::path& archive, const DirectoryError& error) {
  return Refusal(shownPath(archive) + " is not a zip archive PKZIP can update: " + error.what() +
                 "; check that it is a whole zip archive (unzip -t tests it)");
}

// The checks that need all files together: moving the archive into itself
// would delete it, and two files for one entry would lose the first. Made
// before the archive is opened and again once it is locked, since the
// archive at the name may then be another.
void checkPlan(const fs::path& archive, const std::optional<FileInfo>& archiveInfo,
               const std::vector<FileToAdd>& files) {
  if (archiveInfo && archiveInfo->directory) {
    throw Refusal(shownPath(archive) +
                  " is a directory, not an archive; give the archive's name after the directory");
  }
  // Examined before it is opened: opening a named pipe would wait for a
  // writer that may never come.
  if (archiveInfo && !archiveInfo->regular) throw notRegular(archive);
  for (std::size_t i = 0; i < files.size(); ++i) {
    const FileToAdd& file = files[i];
    if (archiveInfo && file.info.volume == archiveInfo->volume && file.info.index == archiveInfo->index) {
      throw Refusal(shown(file.path) + " is the archive itself; give a file to add to it");
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (equalsIgnoringAsciiCase(files[j].entryName, file.entryName)) {
        throw Refusal(shown(files[j].path) + " and " + shown(file.path) +
                      " would both be the entry " + shown(file.entryName) + "; give only one of them");
      }
    }
  }
}

// The archive keeps its identity, so what a rename cannot keep is refused:
// a second name (hard link) would go on naming the old archive.
void checkArchiveFile(const ArchiveReader& archive, const ArchivePlace& place) {
  const FileInfo& info = archive.info();
  const fs::path& path = place.path();
  const std::string name = shownPath(path);
  if (!info.regular) throw notRegular(path);
  if (info.links > 1) {
    throw Refusal(name + " has " + std::to_string(info.links) +
                  " hard links; PKZIP writes a new archive and renames it over the old, which would "
                  "leave the other names on the old archive: update a copy with a single name");
  }
  checkMayWrite(place);
}

CentralDirectory readDirectoryOf(const ArchiveReader& archive, const fs::path& path) {
  try {
    return readCentralDirectory(archive);
  } catch (const MultiDiskError& error) {
    throw Refusal(shownPath(path) + " cannot be updated: " + error.what() +
                  "; join its parts into one archive (zip -s 0) and update that");
  } catch (const TwoEndRecordsError& error) {
    throw Refusal(shownPath(path) + " cannot be updated: " + error.what() +
                  ", and zip readers differ in which they take; extract its members with the reader "
                  "you trust and make a new archive of them");
  } catch (const DirectoryError& error) {
    throw notUpdatable(path, error);
  }
}

// A member goes where a reader shows it under a file's name: in any letter
// case, by its Unicode Path field where it has one for its name, and with
// any leading "/" or "./", which readers drop when they extract it (bsdtar
// and busybox's unzip would write both into one file, old text and new).
bool isReplaced(std::string_view shownName, const std::vector<FileToAdd>& files) {
  for (;;) {
    if (shownName.starts_with('/')) {
      shownName.remove_prefix(1);
    } else if (shownName.starts_with("./")) {
      shownName.remove_prefix(2);
    } else {
      break;
    }
  }
  return std::any_of(files.begin(), files.end(), [shownName](const FileToAdd& file) {
    return equalsIgnoringAsciiCase(shownName, file.entryName);
  });
}

// The bytes a replaced member takes up: from its local header to the next
// one (data descriptor and all), or to the central directory.
struct Cut {
  std::uint64_t start = 0;  // file positions
  std::uint64_t end = 0;
  std::uint32_t entry = 0;  // the member's index in the directory
  std::optional<std::uint32_t> next;  // the member after it; none: the directory follows
};

// The cuts in file order. The offsets of the members after a cut move down
// by its size, in the directory's records.
std::vector<Cut> planCuts(CentralDirectory& directory, const std::vector<bool>& replaced) {
  std::vector<std::uint32_t> byOffset(directory.entries.size());
  for (std::uint32_t i = 0; i < byOffset.size(); ++i) byOffset[i] = i;
  // Writers put the central records in the members' order, so this is
  // usually a check, not a sort.
  const auto byLocalOffset = [&](std::uint32_t a, std::uint32_t b) {
    return directory.entries[a].localOffset < directory.entries[b].localOffset;
  };
  if (!std::is_sorted(byOffset.begin(), byOffset.end(), byLocalOffset)) {
    std::sort(byOffset.begin(), byOffset.end(), byLocalOffset);
  }
  std::vector<Cut> cuts;
  std::uint64_t removed = 0;
  for (std::size_t k = 0; k < byOffset.size(); ++k) {
    const CentralEntry& entry = directory.entries[byOffset[k]];
    if (k > 0 && directory.entries[byOffset[k - 1]].localOffset == entry.localOffset) {
      throw DirectoryError("two of its members share one local header");
    }
    if (!replaced[byOffset[k]]) {
      if (removed > 0) setLocalOffset(directory, entry, entry.localOffset - removed);
      continue;
    }
    Cut cut{entry.localOffset + directory.bias, directory.start, byOffset[k], std::nullopt};
    if (k + 1 < byOffset.size()) {
      cut.next = byOffset[k + 1];
      cut.end = directory.entries[*cut.next].localOffset + directory.bias;
    }
    cuts.push_back(cut);
    removed += cut.end - cut.start;
  }
  return cuts;
}

// Only the directory is read, so a cut where it is wrong about the members
// (bytes inserted or lost before the directory, say) would cut through
// them: a local header must start each cut and the next member's header,
// or the directory itself, must follow it.
void checkCuts(const ArchiveReader& archive, const CentralDirectory& directory,
               const std::vector<Cut>& cuts) {
  constexpr std::string_view kLocalSignature("PK\x03\x04", 4);
  constexpr std::string_view kCentralSignature("PK\x01\x02", 4);
  for (const Cut& cut : cuts) {
    if (archive.read(cut.start, 4) != kLocalSignature) {
      throw DirectoryError("the local header of " + memberNamed(directory, cut.entry) +
                           " is not where its central record says");
    }
    if (!cut.next) {
      if (archive.read(cut.end, 4) != kCentralSignature) {
        throw DirectoryError("its central directory is not where its end record says");
      }
    } else if (archive.read(cut.end, 4) != kLocalSignature) {
      throw DirectoryError("the local header of " + memberNamed(directory, *cut.next) +
                           " is not where its central record says");
    }
  }
}

// Copies the archive up to its central directory, leaving out the cuts.
void copyKeptMembers(const ArchiveReader& archive, const CentralDirectory& directory,
                     const std::vector<Cut>& cuts, ArchiveWriter& writer) {
  std::uint64_t runStart = 0;
  for (const Cut& cut : cuts) {
    writer.copyFrom(archive, runStart, cut.start - runStart);
    runStart = cut.end;
  }
  writer.copyFrom(archive, runStart, directory.start - runStart);
}

// The kept central records in their order, then the new ones.
void writeDirectory(const CentralDirectory& directory, const std::vector<bool>& replaced,
                    const std::vector<NewMember>& members, ArchiveWriter& writer) {
  const std::uint64_t start = writer.position();
  std::uint64_t count = members.size();
  std::size_t runStart = 0;
  for (std::size_t i = 0; i < directory.entries.size(); ++i) {
    const CentralEntry& entry = directory.entries[i];
    if (!replaced[i]) {
      ++count;
      continue;
    }
    writer.append(std::string_view(directory.records).substr(runStart, entry.recordAt - runStart));
    runStart = entry.recordAt + entry.recordSize;
  }
  writer.append(std::string_view(directory.records).substr(runStart));
  for (const NewMember& member : members) writer.append(centralRecord(member));
  writer.append(endRecords(count, start - directory.bias, writer.position() - start, directory.comment,
                           directory.zip64End));
}

// Renaming over the path as typed would put a copy in place of a symbolic
// link; a link to an archive updates the archive it names. This is the one
// time the path is resolved: everything after goes through its directory.
ArchivePath archiveToWrite(const ArchivePath& archive) {
  return {withoutLinks(archive.path, archive.exists), archive.exists};
}

}  // namespace

MoveOutcome moveIntoArchive(const ArchivePath& found, const std::vector<std::string>& paths,
                            const MoveOptions& options) {
  std::vector<FileToAdd> files;
  for (const std::string& path : paths) files.push_back(readFileToAdd(path));
  const ArchivePath archive = archiveToWrite(found);
  const ArchivePlace place(archive.path, options.notice);
  checkPlan(archive.path, archive.exists ? place.info() : std::nullopt, files);

  std::optional<ArchiveReader> old;
  CentralDirectory directory;
  if (archive.exists) {
    old.emplace(place);
    checkPlan(archive.path, old->info(), files);
    checkArchiveFile(*old, place);
    directory = readDirectoryOf(*old, archive.path);
  }
  std::vector<bool> replaced(directory.entries.size());
  for (std::size_t i = 0; i < replaced.size(); ++i) {
    replaced[i] = isReplaced(directory.entries[i].shownName(directory.records), files);
  }

  std::vector<Cut> cuts;
  if (old) {
    try {
      cuts = planCuts(directory, replaced);
      checkCuts(*old, directory, cuts);
    } catch (const DirectoryError& error) {
      throw notUpdatable(archive.path, error);
    }
  }

  if (options.starting) options.starting();
  ArchiveWriter writer(place, options.record);
  if (old) copyKeptMembers(*old, directory, cuts, writer);
  std::vector<NewMember> members;
  MoveOutcome outcome;
  for (FileToAdd& file : files) {
    NewMember member = newMember(file.entryName, file.info.size, file.info.mode, file.info.mtime);
    const std::uint64_t headerAt = writer.position();
    member.localOffset = headerAt - directory.bias;
    writer.append(localHeader(member));
    deflateMember(member, *options.deflater, file.readSome, [&writer](std::string_view piece) { writer.append(piece); });
    file.readSome = nullptr;  // closes the file: Windows removes no file that is open
    writer.overwrite(headerAt, localHeader(member));
    outcome.added.push_back({file.entryName, member.size, member.compressedSize});
    members.push_back(std::move(member));
  }
  writeDirectory(directory, replaced, members, writer);
  writer.commit(old ? &*old : nullptr);

  for (const FileToAdd& file : files) {
    if (const std::optional<std::string> failure = removeMovedFile(file)) {
      outcome.notRemoved.push_back("added " + shown(file.path) + " to " + shownPath(archive.path) + " but " +
                                   *failure);
    }
  }
  return outcome;
}

}  // namespace okq::pkzip
