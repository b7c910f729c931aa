// The console operations as the screens call them: free functions on the one
// console of the run. An omitted colour, row or column stays as it is.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "console/console.hh"

namespace okq {

// The console of the run; installed by the entry point (or a test) for its lifetime.
Console& theConsole();

class ConsoleInstall {
 public:
  explicit ConsoleInstall(Console& console);
  ~ConsoleInstall();
  ConsoleInstall(const ConsoleInstall&) = delete;
  ConsoleInstall& operator=(const ConsoleInstall&) = delete;

 private:
  Console* previous_;
};

inline constexpr std::nullopt_t kKeep = std::nullopt;
inline constexpr bool kLineEnd = true;
inline constexpr bool kNoLineEnd = false;

inline void setTextWindow(int top, int bottom) { theConsole().setTextWindow(top, bottom); }
inline void clearWindow() { theConsole().clearWindow(); }
inline void setColor(std::optional<int> foreground, std::optional<int> background = kKeep) {
  theConsole().setColor(foreground, background);
}
inline void locate(std::optional<int> row, std::optional<int> column = kKeep) {
  theConsole().locate(row, column);
}
inline void printText(std::string_view text, bool lineEnd) { theConsole().printText(text, lineEnd); }
inline std::string readKey() { return theConsole().readKey(); }
inline void trapKey(uint8_t scanCode, std::function<void()> handler) {
  theConsole().trapKey(scanCode, std::move(handler));
}
inline void pollKeyTrap() { theConsole().pollKeyTrap(); }
inline std::string readLine() { return theConsole().readLine(); }
inline void playTone(int frequency, double ticks) { theConsole().playTone(frequency, ticks); }
inline double clockSeconds() { return theConsole().clockSeconds(); }
inline int64_t clockTicks() { return theConsole().clockTicks(); }
inline void waitSecondsOrKey(double seconds) { theConsole().waitSecondsOrKey(seconds); }
inline ChildResult runShellCommand(std::string_view line) { return theConsole().runShellCommand(line); }
inline void openTextFileForOutput(std::string_view name) { theConsole().openTextFileForOutput(name); }
inline void writeLine(std::string_view text) { theConsole().writeLine(text); }
inline void closeFile() { theConsole().closeFile(); }
inline bool fileExists(std::string_view name) { return theConsole().fileExists(name); }
[[noreturn]] inline void endRun(int status = kExitOk) { theConsole().endRun(status); }
[[noreturn]] inline void fatalError(const std::string& message) { theConsole().fatalError(message); }

}  // namespace okq
