// The form of a path that every Windows file call of the archiver takes:
// absolute, and extended-length (\\?\C:\..., \\?\UNC\server\share\...), so
// that no part of the system cuts it at MAX_PATH. A relative path is taken
// from the current directory, which Windows itself keeps under MAX_PATH.
#pragma once

#include <filesystem>
#include <string>

namespace okq::pkzip {

std::wstring longPathOf(const std::filesystem::path& path);

}  // namespace okq::pkzip
