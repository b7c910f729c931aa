// term.h defines a macro for every capability's name (lines, columns, ...),
// so it stays in this file of its own. The entry is read into a terminal of
// its own and dropped; curses' current one is put back.
#include "devices/terminal/terminfo_entry.hh"

#include <curses.h>
#include <term.h>

#include <algorithm>
#include <cstring>

namespace okq {

TerminfoEntry lookUpTerminfo(const std::string& type, int fd) {
  TERMINAL* const current = cur_term;
  TerminfoEntry entry;
  int error = 0;
  if (setupterm(type.c_str(), fd, &error) == OK) {
    entry.known = true;
    entry.colours = std::max(tigetnum("colors"), 0);
    const char* cup = tigetstr("cup");
    entry.controlSequences = cup != nullptr && cup != reinterpret_cast<char*>(-1) && std::strncmp(cup, "\x1b[", 2) == 0;
    del_curterm(cur_term);
  }
  set_curterm(current);
  return entry;
}

}  // namespace okq
