// The archive name prompt: asks for the archive's path and name, keeps it in
// upper case in the run state and shows it on row 12 above the editor.
#pragma once

namespace okq {

// Draws the prompt and reads the answer; an empty answer ends the run.
void askArchiveName();

}  // namespace okq
