#include "pkzip/long_path_win32.hh"

#include <windows.h>

namespace okq::pkzip {

std::wstring longPathOf(const std::filesystem::path& path) {
  const std::wstring& given = path.native();
  if (given.rfind(L"\\\\?\\", 0) == 0) return given;
  DWORD size = GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
  std::wstring full(size, L'\0');
  size = size == 0 ? 0 : GetFullPathNameW(given.c_str(), size, full.data(), nullptr);
  // No absolute form (a name the system cannot take): the call that is
  // given it says why.
  if (size == 0 || size >= full.size()) return given;
  full.resize(size);
  if (full.rfind(L"\\\\.\\", 0) == 0) return full;  // a device, which has no long form
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

}  // namespace okq::pkzip
