// The console: the one object behind every console operation the screens
// use. It holds the text screen model, the key queue with the F1 trap, line
// input, the tone channel, the clock, the shell and the text file. The
// display and the keys are its Device's; time, files, children and the shell
// its Host's.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/device.hh"
#include "console/host.hh"
#include "console/pc_keyboard.hh"
#include "console/run_end.hh"
#include "console/shell.hh"
#include "console/text_screen.hh"
#include "console/tone_channel.hh"

namespace okq {

class Console {
 public:
  Console(Host& host, Device& device);

  // The operations of console/ops.hh, where they are described; each value
  // is checked here.

  // Text screen.
  void setTextWindow(int top, int bottom);
  void clearWindow();
  void setColor(std::optional<int> foreground, std::optional<int> background);
  void locate(std::optional<int> row, std::optional<int> column);
  void printText(std::string_view text, bool lineEnd);

  // Keyboard.
  std::string readKey();
  void trapKey(uint8_t scanCode, std::function<void()> handler);
  void pollKeyTrap();
  std::string readLine();

  // Tones, clock.
  void playTone(int frequency, double ticks);
  double clockSeconds();
  int64_t clockTicks();
  void waitSecondsOrKey(double seconds);

  // Command shell.
  ChildEnd runShellCommand(std::string_view line);
  // A program and its arguments, its output to the null device: the line
  // that the shell runs, or for the page's shell the arguments themselves.
  ChildEnd runShellProgram(const std::vector<std::string>& arguments);
  const Shell& shell() const { return shell_; }

  // The text file.
  void openTextFileForOutput(std::string_view name);
  void writeLine(std::string_view text);
  void closeFile();
  // Whether anything stands at that name (a link is not followed).
  bool fileExists(std::string_view name) const;
  // The current directory, held against other runs until the release, a
  // fatal report or the end of the run.
  void holdCurrentDirectory();
  void releaseCurrentDirectory() { directoryHold_.reset(); }

  // The end of the run; both unwind to the entry point.
  [[noreturn]] void endRun(int status = kExitOk);
  [[noreturn]] void fatalError(const std::string& message, int status = kExitFailure);

  // The rows of the screen that the display shows from the top (25, or 24).
  int rowsShown() const { return device_.rowsShown(); }

  TextScreen& screen() { return screen_; }
  const TextScreen& screen() const { return screen_; }
  ToneChannel& tones() { return tones_; }

 private:
  // Presents the screen and waits for input until the deadline; keys go into
  // the queue (F1 into the trap). A closed input ends the run.
  void presentAndWait(int64_t deadlineMicros);
  void intake(const Key& key);
  void waitUntil(int64_t deadlineMicros);
  Key waitForKey();
  // The next key of the queue; an F1 under the trap is taken out and only
  // recorded, and then there is no key.
  std::optional<Key> takeKey();
  [[noreturn]] void illegalFunctionCall();
  // The end of the run after a failure of the text file.
  [[noreturn]] void fileFailed(FileFailure failure);
  HoldResult waitForDirectory();
  std::string readOneLine();
  void eraseLastEcho();
  ChildEnd runChildOfShell(const std::vector<std::string>& argv);

  Host& host_;
  Device& device_;
  Shell shell_;
  TextScreen screen_;
  ToneChannel tones_;
  std::unique_ptr<OutputFile> file_;
  std::unique_ptr<DirectoryHold> directoryHold_;
  std::deque<Key> keys_;
  std::vector<Key> arrivals_;
  uint64_t presses_ = 0;  // every key that arrived, F1 included
  int64_t lastTicks_ = -1;      // the last reading of clockTicks
  int sameReadings_ = 0;        // how many reads in a row gave it
  bool trapArmed_ = false;
  bool trapPending_ = false;
  std::function<void()> trapHandler_;
};

}  // namespace okq
