#include "console/windows/windows_files.hh"

#include <windows.h>

#include "console/windows/text_file_win32.hh"
#include "console/windows/wide_text_win32.hh"

namespace okq {

std::unique_ptr<OutputFile> WindowsFiles::newOutputFile() { return std::make_unique<WindowsTextFile>(); }

bool WindowsFiles::exists(const std::string& hostName) const {
  // The attributes of a link are its own: what it points at is not looked at.
  return GetFileAttributesW(widen(hostName).c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace okq
