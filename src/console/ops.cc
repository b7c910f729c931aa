#include "console/ops.hh"

#include <stdexcept>

#include "console/console_install.hh"
#include "console/cp437.hh"
#include "plain_text/ascii_case.hh"

namespace okq {
namespace {

// Null while no ConsoleInstall is alive. It is a plain pointer with no lock or atomic, so
// installing on one thread while another calls these functions would be a data race.
Console* installed = nullptr;

}  // namespace

Console& theConsole() {
  if (installed == nullptr) throw std::logic_error("no console installed");
  return *installed;
}

// previous_ takes the old pointer in the initializer list, before the body overwrites it. Only the
// address is kept, so the console must outlive this object.
ConsoleInstall::ConsoleInstall(Console& console) : previous_(installed) { installed = &console; }

// Installs must end in reverse order. With A and then B nested, the pointer goes null, A, B, A,
// null; ending A first would later bring A's console back after its install is gone.
ConsoleInstall::~ConsoleInstall() { installed = previous_; }

void setTextWindow(int top, int bottom) { theConsole().setTextWindow(top, bottom); }
void clearWindow() { theConsole().clearWindow(); }
void setColor(std::optional<int> foreground, std::optional<int> background) {
  theConsole().setColor(foreground, background);
}
void locate(std::optional<int> row, std::optional<int> column) { theConsole().locate(row, column); }
void printText(std::string_view text, bool lineEnd) { theConsole().printText(text, lineEnd); }
int rowsShown() { return theConsole().rowsShown(); }

std::string readKey() { return theConsole().readKey(); }
void trapKey(uint8_t scanCode, std::function<void()> handler) {
  theConsole().trapKey(scanCode, std::move(handler));
}
void pollKeyTrap() { theConsole().pollKeyTrap(); }
std::string readLine() { return theConsole().readLine(); }

void playTone(int frequency, double ticks) { theConsole().playTone(frequency, ticks); }
double clockSeconds() { return theConsole().clockSeconds(); }
int64_t clockTicks() { return theConsole().clockTicks(); }
void waitSecondsOrKey(double seconds) { theConsole().waitSecondsOrKey(seconds); }

ChildEnd runShellCommand(std::string_view line) { return theConsole().runShellCommand(line); }
ChildEnd runShellProgram(const std::vector<std::string>& arguments) {
  return theConsole().runShellProgram(arguments);
}
std::optional<std::string> shellCommandLine(const std::vector<std::string>& arguments) {
  return theConsole().shell().commandLine(arguments);
}
bool shellRefusesName(std::string_view name) { return theConsole().shell().refusesName(name); }

std::string screenText(std::string_view hostText) { return utf8ToCp437(hostText); }

std::string dosUpperCase(std::string_view text) { return asciiUpperCased(text); }

void openTextFileForOutput(std::string_view name) { theConsole().openTextFileForOutput(name); }
void writeLine(std::string_view text) { theConsole().writeLine(text); }
void closeFile() { theConsole().closeFile(); }
bool fileExists(std::string_view name) { return theConsole().fileExists(name); }
void holdCurrentDirectory() { theConsole().holdCurrentDirectory(); }
void releaseCurrentDirectory() { theConsole().releaseCurrentDirectory(); }

// Declared [[noreturn]], as is fatalError, so the console's own function must leave by unwinding;
// coming back here would be undefined behaviour.
void endRun(int status) { theConsole().endRun(status); }
void fatalError(const std::string& message) { theConsole().fatalError(message); }

}  // namespace okq
