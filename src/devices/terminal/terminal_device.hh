// The device on a real terminal: frames drawn through ncursesw by the
// presenter (console/presenter.hh, which also blinks, shows the small-window
// notice and keeps the cells last presented), input read from the terminal
// without blocking and decoded by our own key decoder. The last frame is left
// on the normal screen at the end.
//
// Signals are acted on here, between frames: a termination signal closes the
// input (the run ends with 128 + its number), a stop request leaves the
// terminal as it was and stops, a continue takes the terminal back and
// repaints everything. While a child runs, the host's supervisor acts on
// them and calls the hand-over below.
#pragma once

#include <unistd.h>

#include <memory>
#include <optional>
#include <string>

#include "console/device.hh"
#include "console/host.hh"
#include "console/presenter.hh"
#include "devices/terminal_input/key_decoder.hh"
#include "devices/terminal/terminal_charset.hh"
#include "devices/terminal/terminal_curses.hh"
#include "devices/terminal/terminal_modes.hh"
#include "plain_text/controls_shown.hh"

namespace okq {

class TerminalDevice : public Device {
 public:
  // Throws std::runtime_error when the descriptors are not a terminal or
  // TERM cannot be used. The host's clock times the waits, the blink and the
  // key decoder.
  explicit TerminalDevice(Host& host, int inFd = STDIN_FILENO, int outFd = STDOUT_FILENO);
  // Leaves curses with the last presented frame on the normal screen, unscrolled
  // where the terminal allows it, the cursor at column 1 of the row the shell
  // goes on from, and the terminal's modes as they were.
  ~TerminalDevice() override;

  void present(TextScreen& screen) override;
  InputState waitForInput(int64_t deadlineMicros, std::vector<Key>& keys) override;
  // The quiet child's modes are the start's without echo and flow control
  // (TerminalModes::enterChildModes); an asking child's group becomes the
  // terminal's foreground with the modes of the start and echo
  // (TerminalModes::enterAskingModes). The child's standard error is
  // written out as the supervisor copies it, its controls shown as '?', in
  // the colours of the screen it runs under (0 on 7), and scrolls in a
  // region of the terminal from the screen's cursor to its text window's
  // last row, which an asking child keeps; blinking text goes on blinking
  // above it while the child is quiet.
  void handToChild(TextScreen& screen, Handover how) override;
  bool handToAskingChild(int processGroup) override;
  void watchWindow() override;
  int64_t watchWakeMicros(int64_t nowMicros) override;
  void takeBack() override;
  void showChildOutput(std::string_view bytes) override;
  void leaveForStop() override;
  void returnToChild() override;
  // One bell per frame: a paste that overruns the line input does not turn
  // into thousands of bells.
  void ringBell() override;
  int rowsShown() const override;
  // The next blink phase, whether or not anything blinks now.
  int64_t idleWakeMicros(int64_t nowMicros) override;
  int closedExitStatus() const override;

  // How long the terminal is given to answer the colours query
  // (kColoursQuery) before the first frame; one that answers nothing is
  // taken as terminfo describes it.
  static constexpr int64_t kAnswerTimeoutMicros = 50'000;

 private:
  // The terminfo entry curses starts with: TERM's, or its 256-colour form
  // where TERM's has fewer colours and the terminal says it has 256.
  std::string terminalType();
  // Asks the terminal how many colours it has; keys typed meanwhile are kept
  // for the first wait.
  std::optional<int> askColours();
  // The sequence that turns the Alt key's ESC prefix on or puts the
  // terminal's own way back, where the state changes (nothing otherwise).
  std::string metaKeysSequence(bool on);
  // Where the cursor goes at the end, and what is cleared for the shell.
  std::string endPlacement() const;
  // Takes the window's size from the terminal; the next frame is drawn whole.
  void handleResize();
  void handleSignals();
  void suspend();
  void resume();
  // Hands the terminal over and takes it back; the same two steps for a
  // child and for a stop.
  enum class LeaveFor { Child, Shell };
  void leaveTerminal(LeaveFor to);
  void reenterTerminal();
  // What a quiet child is shown: the frame, or the small-window notice, and
  // below the frame what the child wrote since it started.
  void showForChild();
  // The region the child's text scrolls in (nothing where there is none)
  // and, for the program's own screen, the whole screen's again.
  std::string childScrollRegion() const;
  std::string wholeScrollRegion() const;
  // Whether the frame stands on the normal screen above a quiet child's
  // text, where the blinking cells are drawn without curses.
  bool blinksForChild() const;
  void blinkForChild();
  // What the emergency restore writes; it holds the window's size.
  void updateEmergencyReset();
  // Reads whatever input is there; false when the terminal has hung up.
  bool readInput(std::vector<Key>& keys);
  void writeOut(const std::string& bytes);

  int64_t monotonicMicros() { return host_.monotonicMicros(); }

  Host& host_;
  int outFd_;
  TerminalModes modes_;
  TerminalCharset charset_;  // before curses, which draws in it
  std::unique_ptr<CursesSession> curses_;
  std::unique_ptr<Presenter> presenter_;
  KeyDecoder decoder_;
  bool hungUp_ = false;
  bool controlSequences_ = false;  // the terminal reads ECMA-48's (terminfo's cup is one)
  bool metaKeys_ = false;          // the Alt key's ESC prefix is on
  // Keys read before a child was given the terminal, for the next wait.
  std::vector<Key> keptKeys_;
  // The child's run: how it has the terminal, its group when it asks, and
  // its standard error as shown (the last part of it, to show it again).
  Handover handedOver_ = Handover::Quiet;
  pid_t askingGroup_ = 0;
  int childTextTop_ = 1;      // the rows its text scrolls in
  int childTextBottom_ = 1;
  bool childBlinkShown_ = true;  // the blink phase drawn above it
  ControlsShown childText_{ControlsShown::Keep::LineControls};
  std::string childShown_;
};

}  // namespace okq
