// The description editor: up to eight lines of forty columns typed into a
// framed field, with word wrap, Backspace, F1 to re-do a line and Tab to end.
#pragma once

namespace okq {

// Draws the editor and runs its key loop until Tab or until the field is
// full; the lines it ends are left in the run state's descriptionLines.
void editDescription();

// The F1 action: re-does the line being typed. Outside the editor's key loop
// on the field's rows it does nothing.
void redoLine();

// The wrap step of the key loop, for a buffer of 41 characters or more.
void wrapLine();

}  // namespace okq
