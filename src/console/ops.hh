// The console operations as the screens call them: free functions on the one
// console of the run. An omitted colour, row or column stays as it is. This
// and the tick arithmetic of console/ticks.hh are all a screen sees of the
// console.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/child_result.hh"
#include "console/pc_keyboard.hh"
#include "console/run_end.hh"

namespace okq {

inline constexpr std::nullopt_t kKeep = std::nullopt;
inline constexpr bool kLineEnd = true;
inline constexpr bool kNoLineEnd = false;

// Text screen.
void setTextWindow(int top, int bottom);
void clearWindow();
void setColor(std::optional<int> foreground, std::optional<int> background = kKeep);
void locate(std::optional<int> row, std::optional<int> column = kKeep);
void printText(std::string_view text, bool lineEnd);
// How many rows, from row 1, the display shows: 25, or 24 where it has no 25th.
int rowsShown();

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

// Command shell: running a line, and writing one for it.
ChildEnd runShellCommand(std::string_view line);
// A program and its arguments run through the command shell, its output to
// the null device; and the line that the shell is given for them, nothing
// when an argument has no literal form there (the page's shell takes the
// arguments as they are).
ChildEnd runShellProgram(const std::vector<std::string>& arguments);
std::optional<std::string> shellCommandLine(const std::vector<std::string>& arguments);
// Whether a name has no literal form for the command shell, so that it can
// never be handed on.
bool shellRefusesName(std::string_view name);

// The host's text (UTF-8) in the screen's code page, for showing it: a
// character with no CP437 form, a control or a byte that is not UTF-8 shows as '?'.
std::string screenText(std::string_view hostText);
// The letters a to z of a text turned into A to Z, as DOS does with names;
// nothing else changes (plain_text/ascii_case.hh).
std::string dosUpperCase(std::string_view text);

// The text file.
void openTextFileForOutput(std::string_view name);
void writeLine(std::string_view text);
void closeFile();
bool fileExists(std::string_view name);
// Other runs of the program in the current directory are kept waiting from
// here until the release, and this one waits for as long as one of them
// holds it. A fatal report lets go before it waits for its key, and so does
// the end of the run.
void holdCurrentDirectory();
void releaseCurrentDirectory();

// The end of the run; both unwind to the entry point.
[[noreturn]] void endRun(int status = kExitOk);
[[noreturn]] void fatalError(const std::string& message);

}  // namespace okq
