// A terminal type's terminfo entry read without starting curses: what the
// device needs to know before it chooses the entry curses starts with.
#pragma once

#include <string>

namespace okq {

struct TerminfoEntry {
  bool known = false;
  int colours = 0;
  // It places the cursor with an ECMA-48 control sequence (CSI), so it reads
  // those and control strings, and passes over the ones it does not know.
  bool controlSequences = false;
};

// The entry of `type`; fd is the terminal, whose size terminfo may read.
TerminfoEntry lookUpTerminfo(const std::string& type, int fd);

}  // namespace okq
