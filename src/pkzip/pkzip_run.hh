// The archiver as a call: one run of "PKZIP -M ARCHIVE FILE..." within the
// caller's process, given its arguments and where its output goes, and
// returning the exit status the program would. It keeps nothing between
// runs and sets no signal handler: the program (main.cc) adds its stop
// signals around it. Exit status: 0 done; 1 refused, nothing changed, or
// the archive replaced by another program right after it was written, every
// FILE kept; 2 a command line it does not take, nothing changed; 3 the
// archive was written but a FILE could not be removed afterwards, or its
// progress lines could not be written to standard output.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "pkzip/deflater.hh"
#include "safe_replace/safe_replace.hh"

namespace okq::pkzip {

struct RunPlace {
  // Standard output: `text` written at once; 0, or the errno value of the
  // failure to write it.
  std::function<int(std::string_view text)> out;
  // Standard error: one line, its newline included (a failure, or a notice
  // such as a wait for another program's lock).
  std::function<void(std::string_view line)> err;
  const Deflater* deflater = nullptr;
  // Where the new archive's name is kept while it is unfinished; none in
  // a process without stop handlers.
  safe_replace::UnfinishedRecord* record = nullptr;
  // Called once nothing but writing can stop the job, right before the new
  // archive is begun: the program sets its stop signals here.
  std::function<void()> beforeWriting;
};

// `args`: the arguments after the program's name, UTF-8.
int pkzipMain(const std::vector<std::string>& args, const RunPlace& place);

}  // namespace okq::pkzip
