// A typical run of okquill, typed as a person types it: the archive name, four description lines of
// which the second wraps into the third, then Tab, and the closing screen to its end. Each stage is
// waited for on the screen as a terminal shows it, and the CPU windows lie wholly inside one stage.
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>

#include "bench/runs.hh"
#include "temp_dir.hh"
#include "screens/settings.hh"

namespace okq::bench {
namespace {

namespace fs = std::filesystem;
using e2e::PtySession;
using testkit::TempDir;

// The banner's blue full blocks, which a 256-colour terminal is sent as blanks on blue (entry 19 of
// its palette) so that they fill their cells.
bool blueBlocks(const PtySession& s, int row, int column, int count) {
  for (int c = column; c < column + count; ++c) {
    const e2e::Cell cell = s.cell(row, c);
    if (cell.text != U" " || cell.bg.isDefault || cell.bg.index != 19) return false;
  }
  return true;
}

// The start-up screen is complete when the banner stands as drawn before its animation: both bars of
// blocks, the three text lines and the box, with the work region painted below. (The heading on the top
// bar blinks, so its columns are not looked at.)
bool bannerDrawn(const PtySession& s) {
  return blueBlocks(s, 1, 1, 31) && blueBlocks(s, 1, 48, 33) && blueBlocks(s, 11, 1, 80) &&
         cellsAt(s, 3, 7, 66) == widen("ZEPHYRA SOFTWARE'S * OKQUILL 2.0 * FILE_ID.DIZ DESCRIPTION CREATOR") &&
         cellsAt(s, 4, 12, 56) == widen("The ZEPHYRA PROJECT...the Next GeneratioN") + widen(bannerPhoneNumber) &&
         cellsAt(s, 10, 12, 54) == widen(noticeLine) &&
         cellsAt(s, 6, 34, 13) == U"\u250c\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2510" &&
         cellsAt(s, 8, 34, 13) == U"\u2514\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2518" &&
         !s.cell(25, 80).bg.isDefault;
}

std::function<bool(const PtySession&)> showsAt(int row, int column, std::u32string text) {
  return [=](const PtySession& s) { return cellsAt(s, row, column, static_cast<int>(text.size())) == text; };
}

// One key at a time, 30 ms apart, each echo read as it comes.
void typeLikeAPerson(PtySession& s, std::string_view text) {
  for (char c : text) {
    s.type(std::string(1, c));
    drainUntil(s, Clock::now() + 30ms);
  }
}

void expect(bool held, const std::string& what) {
  if (!held) throw std::runtime_error(what);
}

constexpr int kFieldColumn = 19;
const std::string kFourthLine = "FOR EVERY PC";

}  // namespace

RunFigures runOkquill(const OkquillSetup& setup) {
  RunFigures figures;
  TempDir dir{"okquill-bench"};
  PtySession s;
  OutputProbe probe(s);
  StageMeter meter(s);
  try {
    const Clock::time_point started = Clock::now();
    std::vector<std::string> env = {"PATH=" + setup.archiverPath, "COMSPEC"};
    env.insert(env.end(), setup.env.begin(), setup.env.end());
    s.start({.argv = {setup.binary}, .env = env, .cwd = dir.path().string(), .rows = 25, .cols = 80});
    const auto firstFrame = timeUntilShown(s, probe, bannerDrawn, started, 5s);
    expect(firstFrame.has_value(), "the start-up screen did not come");
    figures.firstFrameMillis = firstFrame->count() / 1000.0;

    expect(s.waitFor(showsAt(15, 14, widen("Path & Name of FILE to Modify [C:\\FILE\\FILENAME.ZIP]")), 10s),
           "the archive name prompt did not come");
    drainUntil(s, Clock::now() + 200ms);  // the banner's last tone and the cursor settle
    meter.end("start-up, banner, help bar, prompt");
    figures.promptWait = idleWindow(s, kIdleWindow);
    meter.end("prompt waits 4 s");

    typeLikeAPerson(s, "tools.zip\r");
    expect(s.waitFor(showsAt(23, 15, widen("   Enter Description to Add  [up to 8 lines] "))),
           "the description editor did not come");
    meter.end("name typed, editor drawn");
    const std::string lines = "FAST DISK TOOLS 2.0\rSMALL UTILITIES THAT KEEP YOUR HARD DISK IN GOOD SHAPE\r" + kFourthLine;
    typeLikeAPerson(s, lines);
    expect(s.waitFor(showsAt(16, kFieldColumn, widen("IN GOOD SHAPE"))), "the second line did not wrap");
    expect(s.waitFor(showsAt(17, kFieldColumn, widen(kFourthLine))), "the fourth line is not shown");
    drainUntil(s, Clock::now() + 200ms);
    meter.end("four lines typed (" + std::to_string(lines.size()) + " keys)");
    figures.editorWait = idleWindow(s, kIdleWindow);
    meter.end("editor waits 4 s");

    // A letter and Backspace by turns: the line never grows, so every key is the same work.
    std::vector<std::string> keys;
    for (size_t i = 0; i < kLatencyKeys; ++i) keys.push_back(i % 2 == 0 ? "x" : e2e::kKeyBackspace);
    const int echoColumn = kFieldColumn + static_cast<int>(kFourthLine.size());
    figures.keys = keyLatencies(s, probe, keys, [&](size_t i) {
      return showsAt(17, echoColumn, i % 2 == 0 ? U"x" : U" ");
    });
    meter.end(std::to_string(kLatencyKeys) + " timed keys (left out of the total)");
    figures.timedKeyBytes = meter.stages().back().bytes;

    s.type(e2e::kKeyTab);
    const auto thankYou = showsAt(16, 13, widen("THANK YOU FOR USING ZEPHYRA SOFTWARE'S"));
    expect(s.waitFor(thankYou, 10s), "the closing screen did not come");
    meter.end("Tab, archiver run, closing screen drawn");
    Window typing(s.pid());
    expect(waitSampling(s, typing, showsAt(18, 57, widen(closingPhoneNumber)), 15s),
           "the closing message was not typed");
    figures.closingTyping = typing.figures();
    meter.end("closing message typed");

    // The wait runs 4 s from the last pause, which ends within two clock ticks of the last character.
    drainUntil(s, Clock::now() + 150ms);
    Window finalWait(s.pid());
    const Clock::time_point waitEnds = Clock::now() + 3700ms;
    while (Clock::now() < waitEnds) {
      if (auto peak = peakResidentKb(s.pid())) figures.peakResidentKb = peak;
      drainSampling(s, finalWait, std::min(waitEnds, Clock::now() + 100ms));
    }
    figures.finalWait = finalWait.figures();

    // VmHWM only grows; the last reading before the process is gone is its peak.
    const Clock::time_point giveUp = Clock::now() + 3s;
    e2e::ExitStatus status;
    while (!status.ended && Clock::now() < giveUp) {
      if (auto peak = peakResidentKb(s.pid())) figures.peakResidentKb = peak;
      status = s.waitExit(5ms);
    }
    expect(status.ended, "the program did not end after the closing screen");
    figures.exitCode = status.code;
    meter.end("final wait and exit");
    expect(status.code == 0, "the program ended with status " + std::to_string(status.code));
    expect(fs::exists(dir.path() / "TOOLS.ZIP") || fs::exists(dir.path() / "tools.zip"),
           "the archiver made no archive");
  } catch (const std::exception& error) {
    figures.failure = std::string(error.what()) + "\n" + s.screenText();
  }
  figures.bytesWritten = s.outputBytes();
  figures.stages = meter.stages();
  figures.largestRead = probe.largestRead();
  figures.reads = probe.reads();
  return figures;
}

// The fatal report's key wait: under COMSPEC a name with a $ has no literal form, so the run ends at the
// prompt with "Bad file name" and waits for a key; the window is taken in that wait.
std::optional<CpuFigures> runOkquillReport(const OkquillSetup& setup, std::string& failure) {
  TempDir dir{"okquill-bench"};
  PtySession s;
  std::optional<CpuFigures> figures;
  try {
    s.start({.argv = {setup.binary},
             .env = {"PATH=" + setup.archiverPath, "COMSPEC=/bin/false"},
             .cwd = dir.path().string(),
             .rows = 25,
             .cols = 80});
    expect(s.waitFor(showsAt(15, 14, widen("Path & Name of FILE to Modify")), 10s), "the prompt did not come");
    typeLikeAPerson(s, "$x.zip\r");
    expect(s.waitForText("Hit any key to return to system", 5s), "the fatal report did not come");
    drainUntil(s, Clock::now() + 200ms);
    figures = idleWindow(s, kIdleWindow);
    s.type("x");
    const e2e::ExitStatus status = s.waitExit(5s);
    expect(status.ended && status.code == 1, "the report's key did not end the run with status 1");
  } catch (const std::exception& error) {
    failure = std::string(error.what()) + "\n" + s.screenText();
  }
  return figures;
}

AskedStartFigures measureAskedStarts(const OkquillSetup& setup, int starts) {
  AskedStartFigures figures;
  for (bool answering : {true, false}) {
    std::vector<double> millis;
    for (int i = 0; i < starts && figures.failure.empty(); ++i) {
      TempDir dir{"okquill-bench"};
      PtySession s;
      OutputProbe probe(s);
      const Clock::time_point started = Clock::now();
      s.start({.argv = {setup.binary},
               .env = {"PATH=" + setup.archiverPath, "COMSPEC", "TERM=xterm"},
               .cwd = dir.path().string(),
               .emulatorReplies = answering});
      const auto firstFrame = timeUntilShown(s, probe, showsAt(10, 12, widen(noticeLine)), started, 5s);
      if (!firstFrame) {
        figures.failure = "the first frame did not come on TERM=xterm";
        break;
      }
      millis.push_back(static_cast<double>(firstFrame->count()) / 1000.0);
    }
    if (!millis.empty()) (answering ? figures.answeringMillis : figures.silentMillis) = quantile(millis, 0.5);
  }
  return figures;
}

}  // namespace okq::bench
