/*
 * Supplies the pieces of a one-line refusal: names and paths made printable, the system's text for
 * an error, and closing advice chosen by errno value.
 */
#include "pkzip/refusal.hh"

#include <cerrno>
#include <cstring>

#include "plain_text/controls_shown.hh"

namespace okq::pkzip {

std::string shown(std::string_view name) { return controlsShown(name); }

std::string shownPath(const std::filesystem::path& path) {
  // u8string() yields char8_t units; the cast below views the same UTF-8 bytes as char.
  const std::u8string text = path.u8string();
  return shown(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
}

std::string errnoText(int error) { return std::strerror(error); }

std::string remedyFor(int error) {
  switch (error) {
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
      return "; make room on that disk and run PKZIP again";
    case EACCES:
    case EPERM:
    case EROFS:
      return "; run PKZIP where you may write the archive's directory";
    default:
      return "; check the disk and run PKZIP again";
  }
}

}  // namespace okq::pkzip
