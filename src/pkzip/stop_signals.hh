// How the PKZIP program ends when it is told to stop: SIGINT, SIGTERM and
// SIGHUP remove the new archive, if one is being written, and end the
// process with 128 + the signal's number; once the new archive has been put
// in place the job is done, and they no longer interrupt it. On Windows the
// console's Ctrl+C and Ctrl+Break end it as SIGINT does, and closing the
// window, logging off or shutting down as SIGHUP does (a console control
// handler, on its own thread). The archiver called within another process
// has none of this: it is the program's.
#pragma once

#include "safe_replace/safe_replace.hh"

namespace okq::pkzip {

// The record of the new archive that the handlers remove.
safe_replace::UnfinishedRecord& unfinishedArchive();

// Sets the handlers. A signal ignored by whoever started the program stays
// ignored.
void catchStopSignals();

}  // namespace okq::pkzip
