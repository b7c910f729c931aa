/*
 * Copies the arguments after argv[0] byte for byte, with no conversion.
 */
#include "pkzip/arguments.hh"

namespace okq::pkzip {

std::vector<std::string> programArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}

}  // namespace okq::pkzip
