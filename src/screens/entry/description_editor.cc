// The editor keeps no copy of the screen: every echo reprints the whole line
// buffer from column 19, and a line, once ended by Enter or by a wrap, is
// never touched again. The line buffer holds the keys exactly as readKey gave
// them (control characters and two-character codes included), and a typed
// blank is stored without an echo, so it shows only with the next key.
//
// The field is rows 14 to 21, columns 19 to 58, inside a blue box on rows 13
// to 22, columns 17 to 60; currentRow 22 means the field is full.
#include "screens/entry/description_editor.hh"

#include <string>
#include <string_view>

#include "console/ops.hh"
#include "screens/run_state.hh"

namespace okq {
namespace {

constexpr int kFirstRow = 14;
constexpr int kFullRow = 22;
constexpr int kFieldColumn = 19;
constexpr size_t kWrapLength = 41;
constexpr int kLastSlot = 10;
constexpr std::string_view kFieldBlanks = "                                        ";  // 40

// True only while the key loop runs: F1 is trapped for the whole run, but a
// re-do means something only while a line of the field is being typed.
bool keyLoopRunning = false;

class KeyLoopGuard {
 public:
  KeyLoopGuard() { keyLoopRunning = true; }
  ~KeyLoopGuard() { keyLoopRunning = false; }
  KeyLoopGuard(const KeyLoopGuard&) = delete;
  KeyLoopGuard& operator=(const KeyLoopGuard&) = delete;
};

// Extended keys that do nothing at all: F2 to F10 and the cursor block, the
// codes 60 to 83 (69, 70, 76 and 78 among them, which no key sends). Code 74
// is not among them and is typed like any other key.
bool isIgnoredKey(const std::string& key) {
  const auto code = Key::scanCodeOf(key);
  return code && *code >= 60 && *code <= 83 && *code != 74;
}

void drawEditor() {
  setColor(0, kKeep);
  locate(23, 15);
  printText("   Enter Description to Add  [up to 8 lines] ", kNoLineEnd);

  setColor(kKeep, 1);
  for (int row = 13; row <= 22; ++row) {
    locate(row, 17);
    printText("                                            ", kLineEnd);  // 44
  }

  setColor(1, 11);
  for (int row = kFirstRow; row <= 21; ++row) {
    locate(row, kFieldColumn);
    printText(kFieldBlanks, kLineEnd);
  }

  runState().currentRow = kFirstRow;
  runState().fieldColumn = kFieldColumn;
}

// Enter: the line is shown as ended and stored in the next slot. After the
// eighth line only Enters already waiting get here, each ending an empty line
// below the field; the table has no slot past 10, so one more is dropped.
bool endLine() {
  RunState& state = runState();
  if (state.lineCount >= kLastSlot) return false;
  setColor(8, 11);
  locate(state.currentRow, kFieldColumn);
  printText(state.lineBuffer, kNoLineEnd);
  ++state.lineCount;
  state.descriptionLines[state.lineCount] = state.lineBuffer;
  ++state.currentRow;
  state.lineBuffer.clear();
  return true;
}

void eraseLastCharacter() {
  RunState& state = runState();
  if (!state.lineBuffer.empty()) state.lineBuffer.pop_back();
  setColor(0, 11);
  locate(state.currentRow, kFieldColumn);
  printText(state.lineBuffer, kNoLineEnd);
  printText(" ", kLineEnd);
}

void echoLine() {
  RunState& state = runState();
  setColor(0, 11);
  locate(state.currentRow, kFieldColumn);
  printText(state.lineBuffer, kLineEnd);
  // The 41st character lands on the frame's column 59: paint it back.
  setColor(0, 1);
  locate(state.currentRow, 59);
  printText(" ", kLineEnd);
  setColor(8, 11);
}

}  // namespace

void editDescription() {
  drawEditor();
  RunState& state = runState();
  const KeyLoopGuard guard;
  for (;;) {
    pollKeyTrap();
    std::string key = readKey();

    if (key == "\r" && endLine()) continue;
    if (state.currentRow >= kFullRow) return;
    if (key == "\t") {
      state.descriptionLines[state.lineCount + 1] = state.lineBuffer;
      return;
    }
    if (isIgnoredKey(key)) key.clear();
    if (key == "\b") {
      eraseLastCharacter();
      continue;
    }
    if (key.empty()) continue;

    state.lineBuffer += key;
    if (key == " " && state.fieldColumn == kFieldColumn) continue;
    echoLine();
    if (state.lineBuffer.size() >= kWrapLength) {
      wrapLine();
      if (state.currentRow >= kFullRow) return;
    }
  }
}

void wrapLine() {
  RunState& state = runState();
  state.fieldColumn = kFieldColumn;
  ++state.currentRow;
  // A wrap on the eighth row ends the editor: that row's text is dropped.
  if (state.currentRow >= kFullRow) return;
  ++state.lineCount;
  std::string& slot = state.descriptionLines[state.lineCount];
  std::string& buffer = state.lineBuffer;

  const size_t lastBlank = buffer.rfind(' ');
  if (lastBlank == std::string::npos) {
    // A word too long for the row is cut at the field's edge; the key that
    // overflowed starts the next line and shows with the next echo.
    slot = buffer.substr(0, 40);
    buffer = buffer.substr(buffer.size() - 1);
    return;
  }
  if (lastBlank == buffer.size() - 1) {
    slot = buffer;
    buffer.clear();
    return;
  }
  // The word being typed moves down whole; the ended line keeps its blank.
  slot = buffer.substr(0, lastBlank + 1);
  buffer = buffer.substr(lastBlank + 1);
  locate(state.currentRow - 1, kFieldColumn);
  printText(kFieldBlanks, kLineEnd);
  locate(state.currentRow - 1, kFieldColumn);
  printText(slot, kLineEnd);
  locate(state.currentRow, kFieldColumn);
  printText(buffer, kLineEnd);
}

void redoLine() {
  RunState& state = runState();
  // Before the editor, after it, and once the field is full there is no
  // line to re-do; a re-do there would write over the box or the banner.
  if (!keyLoopRunning || state.currentRow < kFirstRow || state.currentRow >= kFullRow) return;
  locate(state.currentRow, kFieldColumn);
  state.lineBuffer.clear();
  printText(kFieldBlanks, kLineEnd);
}

}  // namespace okq
