// What the lines below the last screen say after an archiver run that failed
// or that a signal cut short: why, in the archiver's own words where it said
// anything, and what is true of FILE_ID.DIZ now.
#pragma once

#include <string>

namespace okq {

// Whether the archiver run calls for those lines.
bool archiverReportDue();

// The lines, joined by line ends (none after the last), from the run state.
std::string archiverReport();

}  // namespace okq
