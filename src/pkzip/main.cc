// The project's own archiver, for the one command line okquill runs:
// "PKZIP -M ARCHIVE FILE...", moving each FILE into the zip archive
// (pkzip_run.hh). Progress goes to standard output as an archiver's would; a
// failure is one line on standard error. The program adds to the run its
// zlib deflate and its stop signals (stop_signals.hh).
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>

#include "pkzip/arguments.hh"
#include "pkzip/pkzip_run.hh"
#include "pkzip/stop_signals.hh"

namespace {

// Writes `text` to standard output at once; the errno value when it could
// not be written, else 0. Plain stdio, here and for standard error: the
// program needs no iostreams, whose start-up (locale and all) was a sixth of
// a run with nothing to do.
int writeOut(std::string_view text) {
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0) return 0;
  std::clearerr(stdout);
  return errno != 0 ? errno : EIO;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace okq::pkzip;
#ifdef SIGPIPE
  // A reader of standard output that has gone is a failed write, reported
  // as the others are, not an end without a word.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  RunPlace place;
  place.out = writeOut;
  place.err = [](std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  };
  place.deflater = &zlibDeflater();
  place.record = &unfinishedArchive();
  place.beforeWriting = catchStopSignals;
  return pkzipMain(programArguments(argc, argv), place);
}
