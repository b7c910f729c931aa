// What the console needs of the host besides the display: its clocks, its
// file system, a way to run a child program to its end, and the command
// shell that its environment names. Each entry point composes one
// (hosts/posix/, hosts/windows/, hosts/web/) and gives it to the console
// beside the Device; the headless host of the tests keeps a virtual clock in
// its place.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/child_end.hh"
#include "console/child_result.hh"
#include "console/host_files.hh"
#include "console/run_events.hh"
#include "console/shell.hh"
#include "console/text_screen.hh"

namespace okq {

// How long a child has to end by itself (the archiver removes its temporary
// file) after a signal or a break for the run is passed on to it, before
// what is left of it is killed.
inline constexpr int64_t kChildGraceMicros = 2'000'000;

// How the terminal goes to a child. Quiet, from its start: the child's input
// is the null device, so that keys typed meanwhile wait unread for the
// program; the terminal has the modes of the start without echo (a child
// that reads them before it changes them finds sane ones) with the
// keyboard's signal keys on, and the child's standard error is shown as it
// comes. Asking, once a process of the child's group has stopped for the
// terminal (it reads a question's answer there, or sets its modes): the keys
// typed so far go to the program's own queue first, so that none of them is
// taken as the answer; then the group gets the terminal as a shell gives its
// foreground job, with the modes of the start and echo, until the child
// ends. The keyboard's signal keys then reach the child, not the program.
enum class Handover { Quiet, Asking };

// The display's side of a child's run: what the host's supervisor of the
// child asks of the device.
class ChildHandover {
 public:
  virtual ~ChildHandover() = default;

  // Quiet, before the child starts: shows the screen whole as it stands (the
  // small-window notice where the window is too small), blinking text
  // included, and hands the terminal to the child with the cursor where the
  // model has it: its messages go on below what the screen shows.
  virtual void handToChild(TextScreen& screen, Handover how) = 0;
  // Asking, while the child runs, to its process group; false where this
  // display has no terminal to give (the child then waits as it is).
  virtual bool handToAskingChild(int /*processGroup*/) { return false; }
  // Whenever the child's supervisor wakes while the child has the terminal
  // quietly: a window that changed size meanwhile shows the small-window
  // notice, or the screen again, with the child's messages below it; the
  // screen's blinking text blinks on.
  virtual void watchWindow() {}
  // When watchWindow next has something to show of its own (blinking text in
  // its next phase), on the host's monotonic clock; INT64_MAX: nothing.
  virtual int64_t watchWakeMicros(int64_t /*nowMicros*/) { return INT64_MAX; }
  // Takes the terminal back; the next present repaints all.
  virtual void takeBack() = 0;
  // What the child wrote to its standard error, where the host copies it.
  virtual void showChildOutput(std::string_view) {}
  // For a stop of the run while the child runs, where the host has stops:
  // the terminal as the shell had it; and the child's again, as it was
  // handed over, after a continue (whoever stopped the run may have changed
  // the modes).
  virtual void leaveForStop() {}
  virtual void returnToChild() {}
};

class Host {
 public:
  virtual ~Host() = default;

  // A monotonic clock for waits, and local wall time for the screens' clock;
  // a leap second reads as second 59.
  virtual int64_t monotonicMicros() = 0;
  virtual int64_t microsSinceMidnight() = 0;

  // The host's file system, for the console's text file.
  virtual HostFiles& files() = 0;

  // The run's events (console/run_events.hh); what catches them is installed
  // once, the first time they are asked for, and stays for the host's
  // lifetime, whatever device reads them.
  virtual RunEvents& runEvents() = 0;

  // The command shell, as the environment of the process names it.
  virtual Shell shell() = 0;

  // Runs argv[0] (searched on PATH) to its end on the terminal that the
  // display hands it, keeping the tail of its standard error. A signal or a
  // break for the run while it runs is passed on to it (interruptedBy), and
  // it has kChildGraceMicros to end before it is killed; one more kills it at
  // once. A stop of the run stops it too.
  virtual ChildResult runChild(const std::vector<std::string>& argv, TextScreen& screen,
                               ChildHandover& terminal) = 0;

  // What the ends of children that the shell ran carry (console/child_end.hh):
  // the shell's own statuses for "not found" and "ended by a signal", and the
  // host's words for a signal.
  virtual EndReading endReading(const Shell& shell) = 0;
};

// The host this program was built for.
std::unique_ptr<Host> newNativeHost();

}  // namespace okq
