// The program's arguments after its name, as UTF-8 on every host: Windows
// hands a program its command line in UTF-16, which the code page of the
// narrow argv could not hold.
#pragma once

#include <string>
#include <vector>

namespace okq::pkzip {

std::vector<std::string> programArguments(int argc, char** argv);

}  // namespace okq::pkzip
