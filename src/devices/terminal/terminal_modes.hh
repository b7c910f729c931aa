// The terminal's modes while the program runs: one guard saves the termios at
// the start and puts them back however the run ends, owns the descriptor that
// input is read from without blocking, and registers the emergency restore
// (terminal_restore.hh) with the run's events for its lifetime, keeping it
// told what to put back when the process ends inside a signal handler.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <string_view>

#include "console/run_events.hh"
#include "devices/terminal/terminal_restore.hh"

namespace okq {

class TerminalModes {
 public:
  // Saves the termios of ttyFd and registers the emergency restore with the
  // run's events, which it reads for the device. Only one guard may exist at
  // a time.
  TerminalModes(int ttyFd, RunEvents& events);
  // Puts the saved termios back and discards what was typed but never read,
  // so that no key of the run reaches the shell that started it.
  ~TerminalModes();
  TerminalModes(const TerminalModes&) = delete;
  TerminalModes& operator=(const TerminalModes&) = delete;

  // The program's modes: no echo, no line editing, no signal keys (Ctrl+C is
  // byte 3), no flow control (Ctrl+S and Ctrl+Q are keys), no CR to NL. The
  // first call derives them from the modes in force then, keeping the output
  // flags curses chose.
  void enterProgramModes();
  // Before curses starts, while the terminal is asked about itself: the
  // program's input modes over the modes of the start, so that its answer
  // is read as it comes and never echoed; leaveProgramModes ends them.
  void enterAnswerModes();
  // While a child runs: the modes of the start without echo and without
  // flow control, so that a child that reads the modes before it changes
  // them (for a password) finds a terminal that ends a line at Enter; typed
  // keys wait unread and unechoed for the program. The signal keys stay, so
  // that Ctrl+C and Ctrl+Z still reach the program; Ctrl+S cannot hold up
  // the child's messages, which the program copies on with the output
  // processing of the start, as they would show in the shell.
  void enterChildModes();
  // For a child that asks on the terminal: the modes of the start with echo,
  // so that its question is answered as in the shell.
  void enterAskingModes();
  // The terminal's foreground process group: a child's, and the program's
  // own again. SIGTTOU is held meanwhile, since the program may be in the
  // background then. Whether the terminal took it.
  bool giveForeground(pid_t group);
  void takeForeground();
  // The modes as they were at the start, for a suspend. Until the
  // program's modes are entered again, a stop signal (SIGTSTP) takes its
  // normal action.
  void leaveProgramModes();

  // Held while the terminal is left for a stop. When the whole job was told
  // to stop, the rest of it may have stopped first, and the job-control
  // shell may already have taken the terminal back with modes of its own:
  // SIGTTOU is held meanwhile, so that leaving from the background cannot
  // stop us half-way (and then again after fg), and the shell's modes are
  // put back at the end over what leaving set.
  class Leaving {
   public:
    explicit Leaving(const TerminalModes& modes);
    ~Leaving();
    Leaving(const Leaving&) = delete;
    Leaving& operator=(const Leaving&) = delete;

   private:
    TerminalStopHeld held_;  // first in, last out: for the whole of leaving
    int ttyFd_;
    termios shellModes_{};
    bool shellHasIt_ = false;
  };

  // What the emergency restore writes, and to which descriptor.
  void setEmergencyReset(int outFd, std::string_view bytes);

  // Input is read here; reads never block.
  int inputFd() const { return inputFd_; }
  // Becomes readable when a signal arrived; drain it before polling again.
  int wakeFd() const;
  void drainWake();
  // Whether the window size changed since the last call.
  bool takeResize();
  // Whether a stop was asked for (SIGTSTP) since the last call; the device
  // leaves the terminal as it found it and calls stopUntilContinued().
  bool takeStopRequest();
  // Whether the process was continued (SIGCONT) since the last call, after a
  // stop of our own or one from outside: the terminal needs our modes and a
  // whole new frame.
  bool takeContinued();
  // Stops the whole process group (SIGTSTP), or the process alone with
  // SIGSTOP when the group is orphaned and SIGTSTP would be discarded, and
  // returns once it is continued.
  void stopUntilContinued();

 private:
  void setInputBlocking(bool blocking);
  // Modes of our own in force: input read without blocking, the stop ours
  // to carry out, the emergency restore armed.
  void setOwnModes(const termios& modes);

  int ttyFd_;
  RunEvents& events_;
  int inputFd_ = -1;
  bool ownInputFd_ = false;  // a descriptor of our own, else ttyFd_ with O_NONBLOCK set by us
  int originalFlags_ = 0;
  termios original_{};
  termios program_{};
  bool haveProgram_ = false;
};

}  // namespace okq
