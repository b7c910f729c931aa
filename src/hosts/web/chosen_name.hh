// The archive chosen in the page, as the run's folder holds it: under a name
// that the prompt can be given and that the archiver's lookup then finds, and
// the line to type for it. Plain C++, so that the tests run it natively.
#pragma once

#include <string>
#include <string_view>

namespace okq {

// The chosen name (UTF-8) as the run's folder is to hold it: every character
// that cannot be typed (none in code page 437, a control, a byte that is not
// UTF-8) and every backslash (a separator to the archiver) becomes '_', as
// does the colon of a drive letter ("C:"), which the archiver refuses; a name
// without a dot gets ".zip", since the archiver adds ".ZIP" to a name typed
// without one. A name that needs quotes at the prompt loses its own quotes to
// '_' as well. Any other name is kept as it is.
std::string runFolderName(std::string_view chosen);

// What to type at the prompt for a name of the run's folder: the name, in
// quotes where the prompt's line would read it otherwise (a comma, a blank
// at either end, a quote at its start).
std::string lineToType(std::string_view folderName);

}  // namespace okq
