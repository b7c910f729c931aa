// The description file: slots 1 to 8 up to the first empty one, each line's
// bytes as typed followed by CR LF, in the current directory.
#include "screens/output/description_file.hh"

#include "console/ops.hh"
#include "screens/run_state.hh"

namespace okq {

void writeDescriptionFile() {
  const auto& lines = runState().descriptionLines;
  openTextFileForOutput("File_id.diz");
  for (int slot = 1; slot <= 8; ++slot) {
    if (lines[slot].empty()) break;
    writeLine(lines[slot]);
  }
  closeFile();
}

}  // namespace okq
