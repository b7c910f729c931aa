// The message is typed piece by piece; after most characters the typist
// waits for the next change of the clock's tenths count, which paces the
// message at ten characters a second whatever the machine's speed.
#include "screens/output/closing_screen.hh"

#include <cstdint>
#include <string>
#include <string_view>

#include "console/ops.hh"
#include "console/ticks.hh"
#include "screens/settings.hh"

namespace okq {
namespace {

// The pause and the silent rest that follows it; the rest is over long
// before the next one is asked for, so nothing ever waits on it.
void pauseAfterCharacter() {
  typingDelay();
  playTone(0, 0.7);
}

void typeWithPauses(std::string_view piece) {
  for (const char& c : piece) {
    printText(std::string_view(&c, 1), kNoLineEnd);
    pauseAfterCharacter();
  }
}

void typeMessage() {
  printText("         D", kNoLineEnd);
  pauseAfterCharacter();
  typeWithPauses("ON'T FORGET TO CALL THE ");
  setColor(1, kKeep);
  typeWithPauses("ZEPHYRA PROJECT BBS");
  printText(" ", kNoLineEnd);
  setColor(0, kKeep);
  typeWithPauses("* ");
  setColor(14, kKeep);
  typeWithPauses(closingPhoneNumber);
}

}  // namespace

// The count is followed in ticks, in integers: a tick is 100/182 of a tenth.
//
// On a clock that runs normally the tick count goes up one at a time, and
// since a tick is shorter than a tenth, the tenths count goes up by at most
// one per tick and by at least one in two ticks. So the reading whose count
// is t0 + 1 comes at the first or the second change of the tick count, never
// later. Ending at the second change therefore never cuts such a pause short:
// it only ends the pauses in which the count skipped t0 + 1 (the count starts
// again at midnight, the clock was set, or the process was held up for more
// than a tick), and those end after about two ticks, some 110 ms.
void typingDelay() {
  const int64_t startTick = clockTicks();
  const int64_t t0 = tenthsForTicks(startTick);
  int64_t lastTick = startTick;
  int tickChanges = 0;
  for (;;) {
    const int64_t tick = clockTicks();
    if (tenthsForTicks(tick) == t0 + 1) return;
    if (tick != lastTick) {
      lastTick = tick;
      if (++tickChanges == 2) return;
    }
  }
}

void showClosingScreen() {
  setTextWindow(11, 12);
  locate(11, 1);
  setColor(kKeep, 1);
  printText(std::string(80, ' '), kLineEnd);

  setTextWindow(12, 25);
  setColor(0, 7);
  clearWindow();

  // From here on only the foreground changes; the background stays 7.
  locate(15);
  setColor(15, kKeep);
  printText("", kLineEnd);

  printText("            THANK YOU FOR USING ZEPHYRA SOFTWARE'S ", kNoLineEnd);
  setColor(0, kKeep);
  printText("*", kNoLineEnd);
  setColor(5, kKeep);
  printText(" OKQUILL 2.0 ", kNoLineEnd);
  setColor(0, kKeep);
  printText("*", kLineEnd);
  printText("", kLineEnd);

  setColor(15, kKeep);
  typeMessage();

  waitSecondsOrKey(4);
}

}  // namespace okq
