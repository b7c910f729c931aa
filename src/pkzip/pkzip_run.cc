/*
 * Carries one run from its arguments to an exit status. The archive is found before
 * moveIntoArchive is called, and the lines about added and unremoved files are written only after
 * it returns. Failures before that travel as exceptions to pkzipMain, which turns them into one
 * line on standard error and status 1 or 2. The place's out and err must be set, while
 * beforeWriting may be empty.
 */
#include "pkzip/pkzip_run.hh"

#include <algorithm>
#include <cstdint>
#include <exception>

#include "pkzip/archive_update.hh"
#include "pkzip/case_path.hh"
#include "pkzip/command_line.hh"
#include "pkzip/refusal.hh"

namespace okq::pkzip {
namespace {

std::string progressLine(const AddedFile& file) {
  std::string line = "  Adding: " + shown(file.entryName) + "  Deflating";
  if (file.compressedSize) {
    // 1000 bytes deflated to 250 keep 25, shown as 75%. An empty file counts as 100, avoiding a
    // division by zero, and the cap at 100 stops the unsigned subtraction below from wrapping when
    // the output outgrows the input.
    const std::uint64_t kept =
        file.size == 0 ? 100 : std::min<std::uint64_t>(*file.compressedSize * 100 / file.size, 100);
    line += " (" + std::to_string(100 - kept) + "%)";
  }
  return line + ", done.";
}

int run(const std::vector<std::string>& args, const RunPlace& place) {
  const CommandLine commandLine = parseCommandLine(args);
  const ArchivePath archive = findArchive(commandLine.archive);
  // Said once nothing but writing can stop the job; where even this line
  // cannot be written, the job is not begun.
  MoveOptions options;
  options.starting = [&] {
    if (const int error = place.out((archive.exists ? "Updating: " : "Creating: ") + shownPath(archive.path) + "\n")) {
      throw Refusal("cannot write to standard output: " + errnoText(error) +
                    "; nothing was changed, run PKZIP with its output where it can be written");
    }
    if (place.beforeWriting) place.beforeWriting();
  };
  options.record = place.record;
  options.deflater = place.deflater;
  options.notice = [&](const std::string& line) { place.err(line + "\n"); };
  const MoveOutcome outcome = moveIntoArchive(archive, commandLine.files, options);
  std::string lines;
  for (const AddedFile& file : outcome.added) lines += progressLine(file) + '\n';
  // The archive is already written here, so a failed write is remembered rather than thrown, and
  // the messages about unremoved files still go out.
  const int outputError = place.out(lines);
  for (const std::string& message : outcome.notRemoved) place.err("PKZIP: " + message + "\n");
  if (outputError != 0) {
    place.err("PKZIP: updated " + shownPath(archive.path) + " but cannot write to standard output: " +
              errnoText(outputError) + "; the archive is complete, check it with unzip -l\n");
  }
  return outcome.notRemoved.empty() && outputError == 0 ? 0 : 3;
}

}  // namespace

// The order of the handlers matters: UsageError is a Refusal and must be caught first to get
// status 2, and ArchiveReplaced must precede std::exception, whose message says nothing was
// changed.
int pkzipMain(const std::vector<std::string>& args, const RunPlace& place) {
  try {
    return run(args, place);
  } catch (const UsageError& error) {
    place.err(std::string("PKZIP: ") + error.what() + "; " + kUsage + "\n");
    return 2;
  } catch (const Refusal& error) {
    place.err(std::string("PKZIP: ") + error.what() + "\n");
    return 1;
  } catch (const ArchiveReplaced& error) {
    place.err(std::string("PKZIP: ") + error.what() + "\n");
    return 1;
  } catch (const std::exception& error) {
    // Out of memory, say: nothing has changed on disk either.
    place.err(std::string("PKZIP: ") + error.what() + "; nothing was changed, run PKZIP again\n");
    return 1;
  }
}

}  // namespace okq::pkzip
