// The one sequential text file of the console in the page: written with CR LF
// line ends to a new file beside the name in the page's memory (the plain
// safe replace), put in place whole by a rename at the close, with the
// permission bits the umask gives a new file (nothing there to clone, sync or
// lock). Only a regular file of the name is replaced.
#pragma once

#include <memory>

#include "console/host_files.hh"

namespace okq {

std::unique_ptr<OutputFile> newTextFile();

}  // namespace okq
