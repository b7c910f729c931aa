// The project's own archiver, for the one command line okquill runs:
// "PKZIP -M ARCHIVE FILE...", moving each FILE into the zip archive. Progress
// goes to standard output as an archiver's would; a failure is one line on
// standard error. Exit status: 0 done; 1 refused, nothing changed; 2 a
// command line it does not take, nothing changed; 3 the archive was written
// but a FILE could not be removed afterwards, or its progress lines could
// not be written to standard output.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "pkzip/archive_update.hh"
#include "pkzip/arguments.hh"
#include "pkzip/case_path.hh"
#include "pkzip/command_line.hh"
#include "pkzip/refusal.hh"
#include "pkzip/stop_signals.hh"

namespace {

using namespace okq::pkzip;

std::string progressLine(const AddedFile& file) {
  std::string line = "  Adding: " + shown(file.entryName) + "  Deflating";
  if (file.compressedSize) {
    const std::uint64_t kept =
        file.size == 0 ? 100 : std::min<std::uint64_t>(*file.compressedSize * 100 / file.size, 100);
    line += " (" + std::to_string(100 - kept) + "%)";
  }
  return line + ", done.";
}

// Writes `text` to standard output at once; the errno value when it could
// not be written, else 0.
int writeOut(const std::string& text) {
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0) return 0;
  std::clearerr(stdout);
  return errno != 0 ? errno : EIO;
}

int run(const std::vector<std::string>& args) {
  const CommandLine commandLine = parseCommandLine(args);
  const ArchivePath archive = findArchive(commandLine.archive);
  // Said once nothing but writing can stop the job; where even this line
  // cannot be written, the job is not begun.
  const auto starting = [&archive] {
    if (const int error = writeOut((archive.exists ? "Updating: " : "Creating: ") + shownPath(archive.path) + "\n")) {
      throw Refusal("cannot write to standard output: " + errnoText(error) +
                    "; nothing was changed, run PKZIP with its output where it can be written");
    }
    catchStopSignals();
  };
  const MoveOutcome outcome = moveIntoArchive(archive, commandLine.files, starting, &unfinishedArchive());
  std::string lines;
  for (const AddedFile& file : outcome.added) lines += progressLine(file) + '\n';
  const int outputError = writeOut(lines);
  for (const std::string& message : outcome.notRemoved) std::cerr << "PKZIP: " << message << '\n';
  if (outputError != 0) {
    std::cerr << "PKZIP: updated " << shownPath(archive.path) << " but cannot write to standard output: "
              << errnoText(outputError) << "; the archive is complete, check it with unzip -l\n";
  }
  return outcome.notRemoved.empty() && outputError == 0 ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef SIGPIPE
  // A reader of standard output that has gone is a failed write, reported
  // as the others are, not an end without a word.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  try {
    return run(programArguments(argc, argv));
  } catch (const UsageError& error) {
    std::cerr << "PKZIP: " << error.what() << "; " << kUsage << '\n';
    return 2;
  } catch (const Refusal& error) {
    std::cerr << "PKZIP: " << error.what() << '\n';
    return 1;
  } catch (const std::exception& error) {
    // Out of memory, say: nothing has changed on disk either.
    std::cerr << "PKZIP: " << error.what() << "; nothing was changed, run PKZIP again\n";
    return 1;
  }
}
