// The project's own archiver, for the one command line okquill runs:
// "PKZIP -M ARCHIVE FILE...", moving each FILE into the zip archive. Progress
// goes to standard output as an archiver's would; a failure is one line on
// standard error. Exit status: 0 done; 1 refused, nothing changed; 2 a
// command line it does not take, nothing changed; 3 the archive was written
// but a FILE could not be removed afterwards.
#include <algorithm>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "pkzip/archive_update.hh"
#include "pkzip/arguments.hh"
#include "pkzip/case_path.hh"
#include "pkzip/command_line.hh"
#include "pkzip/refusal.hh"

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

int run(const std::vector<std::string>& args) {
  const CommandLine commandLine = parseCommandLine(args);
  const ArchivePath archive = findArchive(commandLine.archive);
  std::cout << (archive.exists ? "Updating: " : "Creating: ") << shownPath(archive.path)
            << std::endl;
  const MoveOutcome outcome = moveIntoArchive(archive, commandLine.files);
  for (const AddedFile& file : outcome.added) std::cout << progressLine(file) << '\n';
  std::cout.flush();
  for (const std::string& message : outcome.notRemoved) std::cerr << "PKZIP: " << message << '\n';
  return outcome.notRemoved.empty() ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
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
