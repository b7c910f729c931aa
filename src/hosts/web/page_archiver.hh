// The project's archiver as a program of the page's shell (child_process.hh):
// pkzipMain in the page's own process, on the page's file layer
// (pkzip/archive_file_plain.cc), deflating with the browser's own
// CompressionStream("deflate-raw"), awaited through ASYNCIFY. Where it has
// written the archive, the page is told which file it is and whether the run
// made it, so that it offers that file for download at the end of the run
// and says so where it is not the archive chosen.
#pragma once

#include "hosts/web/child_process.hh"

namespace okq {

PagePrograms::Program pageArchiver();

}  // namespace okq
