// okquill's performance figures beside the peer's, from one scripted run of each on the same harness:
// one line per figure with its target, then the detail the figures come from. The exit status is 1 only
// when a scripted run went wrong; a missed target is shown, not fatal.
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/runs.hh"
#include "temp_dir.hh"

namespace okq::bench {
namespace {

// One row of the printed table, held as finished text, so a value that could not be measured
// arrives here as "-" and no later step computes with it. The target is only what the reader sees;
// the verdict comes from a separate limit passed to verdictOf, so the two must be changed
// together.
struct Line {
  std::string figure;
  std::string target;
  std::string okquill;
  std::string peer;
  std::string ratio;
  std::string verdict;
};

// The pattern must take exactly one double. The result is cut to 63 characters, which is ample for
// the short number patterns used here.
std::string format(const char* pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

// Ours over theirs, so for these figures, where lower is better, a ratio below 1 favours okquill:
// 0.5 ms against 2 ms gives "0.25". A peer of zero cannot be divided by: two zeros count as equal,
// anything else is "n/a".
std::string ratioOf(std::optional<double> ours, std::optional<double> theirs) {
  if (!ours || !theirs) return "-";
  if (*theirs == 0) return *ours == 0 ? "1.00" : "n/a";
  return format("%.2f", *ours / *theirs);
}

// The strict flag must agree with the sign in the row's target text: with "< 1" a value of exactly
// 1 is MISSED, with "<= 4.0" a value of exactly 4 is ok. A missing value is neither, so a run that
// broke off cannot pass by default.
std::string verdictOf(std::optional<double> value, double limit, bool strict) {
  if (!value) return "NOT MEASURED";
  return (strict ? *value < limit : *value <= limit) ? "ok" : "MISSED";
}

// The run time of every thread, to the nanosecond, from schedstat.
std::optional<double> cpuOf(const std::optional<CpuFigures>& figures) {
  // A window that was not taken and one whose samples are not valid end the same way: the row
  // shows "-" and the verdict NOT MEASURED, not a flattering zero.
  if (!figures || !figures->valid) return std::nullopt;
  return figures->exactPerSecond;
}

// The latencies are kept in microseconds and the targets are in milliseconds, hence the division.
// With no key recorded there is no rank to pick, so quantile is not called.
std::optional<double> latencyMillis(const KeyLatencies& keys, double q) {
  if (keys.micros.empty()) return std::nullopt;
  return quantile(keys.micros, q) / 1000.0;
}

// VmHWM is in units of 1024 bytes, so the limit of 8 in the table stands for 8192 of them.
std::optional<double> peakMb(const RunFigures& run) {
  if (!run.peakResidentKb) return std::nullopt;
  return static_cast<double>(*run.peakResidentKb) / 1024.0;
}

std::string shown(std::optional<double> value, const char* pattern) {
  return value ? format(pattern, *value) : "-";
}

std::optional<double> wakeupsOf(const std::optional<CpuFigures>& figures) {
  if (!figures || !figures->valid) return std::nullopt;
  return figures->wakeupsPerSecond;
}

// Every thread's wake-ups: the main thread sleeps until something can change (input, a blink phase,
// 3.8 a second, or while the message is typed the next clock tick, 18.2 a second); a sound thread
// that woke for every block of an idle device would show here.
Line wakeupLine(const std::string& what, double limit, const std::optional<CpuFigures>& ours,
                const std::optional<CpuFigures>& theirs) {
  // With no peer window, b is empty, so both the peer's cell and the ratio become "-"; the verdict
  // looks at okquill's own figure only.
  const auto a = wakeupsOf(ours), b = wakeupsOf(theirs);
  return {"wake-ups per s, " + what, format("<= %.1f", limit), shown(a, "%.2f"), shown(b, "%.2f"),
          ratioOf(a, b), verdictOf(a, limit, false)};
}

// The limit stands here twice, as the text "<= 0.01" and as the number given to verdictOf. It is a
// share of one core: 0.01 is 10 ms of run time in each second of wall time.
Line cpuLine(const std::string& what, const std::optional<CpuFigures>& ours, const std::optional<CpuFigures>& theirs) {
  return {"CPU s per wall s, " + what, "<= 0.01", shown(cpuOf(ours), "%.4f"), shown(cpuOf(theirs), "%.4f"),
          ratioOf(cpuOf(ours), cpuOf(theirs)), verdictOf(cpuOf(ours), 0.01, false)};
}

// The nearest rank picks a delay that was really measured and does not average two: of five passes
// it is the third smallest, of four the second.
std::optional<double> median(const std::vector<BannerPass>& passes) {
  std::vector<double> delays;
  for (const BannerPass& pass : passes) delays.push_back(pass.firstToneDelayMillis);
  if (delays.empty()) return std::nullopt;
  return quantile(delays, 0.5);
}

// Rows for the run with a sound driver. None has a peer, and the rows on memory, tones and gaps
// carry no target, so only the CPU and wake-up rows get a verdict.
std::vector<Line> soundLines(const RunFigures& withSound, const SoundFigures& sound) {
  std::vector<Line> lines;
  lines.push_back(cpuLine("prompt waits, sound driver", withSound.promptWait, std::nullopt));
  lines.push_back(wakeupLine("prompt waits, sound driver", 4, withSound.promptWait, std::nullopt));
  lines.push_back(wakeupLine("editor waits, sound driver", 4, withSound.editorWait, std::nullopt));
  lines.push_back(wakeupLine("final wait, sound driver", 4, withSound.finalWait, std::nullopt));
  lines.push_back({"peak resident memory, sound driver (MB)", "-", shown(peakMb(withSound), "%.2f"), "-", "-", "-"});
  lines.push_back({"first tone to device, opened at start (ms)", "-", shown(median(sound.atStart), "%.2f"), "-", "-",
                   "-"});
  lines.push_back({"first tone to device, opened for it (ms)", "-", shown(median(sound.afterClose), "%.2f"), "-", "-",
                   "-"});
  // withGap counts passes, not gaps, and both ways of opening the device are pooled. Three passes
  // with gaps of 2.0 and 5.5 ms, none, and 1.0 ms give "2 of 3" and a widest gap of 5.50.
  int withGap = 0, passes = 0;
  double widest = 0;
  for (const auto* kind : {&sound.atStart, &sound.afterClose}) {
    for (const BannerPass& pass : *kind) {
      ++passes;
      if (!pass.gaps.empty()) ++withGap;
      for (const BannerGap& gap : pass.gaps) widest = std::max(widest, gap.millis);
    }
  }
  // Without any pass the cell is "-", since "0 of 0" could be read as a result free of gaps.
  lines.push_back({"banner runs with a gap between tones", "-",
                   passes == 0 ? "-" : std::to_string(withGap) + " of " + std::to_string(passes), "-", "-", "-"});
  lines.push_back({"widest gap between banner tones (ms)", "-", passes == 0 ? "-" : format("%.2f", widest), "-", "-",
                   "-"});
  return lines;
}

std::vector<Line> tableOf(const RunFigures& ours, const RunFigures& theirs) {
  std::vector<Line> lines;
  // dialog has a single input box, and runDialog copies its one idle window into both waits, so
  // the editor and prompt rows compare okquill with the same peer figure.
  lines.push_back(cpuLine("editor waits for a key", ours.editorWait, theirs.editorWait));
  lines.push_back(cpuLine("prompt waits", ours.promptWait, theirs.promptWait));
  lines.push_back(cpuLine("closing message typed", ours.closingTyping, std::nullopt));
  lines.push_back(cpuLine("final wait", ours.finalWait, std::nullopt));
  // The blink alone causes 3.8 wake-ups a second, so a limit of 4 leaves room for less than one
  // stray wake-up in a window of four seconds.
  lines.push_back(wakeupLine("editor waits", 4, ours.editorWait, theirs.editorWait));
  lines.push_back(wakeupLine("prompt waits", 4, ours.promptWait, theirs.promptWait));
  // While the message is typed both the clock ticks and the blink phases may wake the program, so
  // the limit is their sum, shown as "<= 22.0".
  lines.push_back(wakeupLine("message typed", 18.2 + 3.8, ours.closingTyping, std::nullopt));
  lines.push_back(wakeupLine("final wait", 4, ours.finalWait, std::nullopt));
  lines.push_back(wakeupLine("fatal report", 4, ours.reportWait, std::nullopt));
  // From here on the name median means this value and hides the function of that name for the rest
  // of the body.
  const auto median = latencyMillis(ours.keys, 0.5), peerMedian = latencyMillis(theirs.keys, 0.5);
  const auto p99 = latencyMillis(ours.keys, 0.99), peerP99 = latencyMillis(theirs.keys, 0.99);
  lines.push_back({"key to screen, median (ms)", "< 1", shown(median, "%.3f"), shown(peerMedian, "%.3f"),
                   ratioOf(median, peerMedian), verdictOf(median, 1.0, true)});
  lines.push_back({"key to screen, p99 (ms)", "< 5", shown(p99, "%.3f"), shown(peerP99, "%.3f"),
                   ratioOf(p99, peerP99), verdictOf(p99, 5.0, true)});
  lines.push_back({"start to first frame (ms)", "< 20", shown(ours.firstFrameMillis, "%.2f"),
                   shown(theirs.firstFrameMillis, "%.2f"), ratioOf(ours.firstFrameMillis, theirs.firstFrameMillis),
                   verdictOf(ours.firstFrameMillis, 20.0, true)});
  // The timed keys are a load made by the benchmark, so their echoes are taken off: 40000 bytes
  // read with 9000 of them for the keys counts as 31000.
  const std::optional<double> bytes = static_cast<double>(ours.bytesWritten - ours.timedKeyBytes);
  // The byte count has a value even when the run broke off, and a short run writes little and
  // would pass. So the failure text decides first whether a verdict is given at all.
  lines.push_back({"bytes to the terminal, whole run", "< 32768", format("%.0f", *bytes), "-", "-",
                   ours.failure.empty() ? verdictOf(bytes, 32768, true) : "NOT MEASURED"});
  lines.push_back({"largest single write (bytes)", "-", format("%.0f", static_cast<double>(ours.largestRead)), "-",
                   "-", "-"});
  lines.push_back({"peak resident memory (MB)", "< 8", shown(peakMb(ours), "%.2f"), shown(peakMb(theirs), "%.2f"),
                   ratioOf(peakMb(ours), peakMb(theirs)), verdictOf(peakMb(ours), 8.0, true)});
  return lines;
}

// The widths only pad: a longer text is printed whole and pushes its row out of line. The heading
// and the rows must use the same widths.
void printTable(const std::vector<Line>& lines) {
  std::printf("%-44s %-9s %10s %10s %9s  %s\n", "figure", "target", "okquill", "dialog", "ratio", "verdict");
  // The sum repeats the column widths and the spaces between them, 100 in all; the last 12 is the
  // length of the longest verdict, "NOT MEASURED".
  std::printf("%s\n", std::string(44 + 1 + 9 + 1 + 10 + 1 + 10 + 1 + 9 + 2 + 12, '-').c_str());
  for (const Line& l : lines) {
    std::printf("%-44s %-9s %10s %10s %9s  %s\n", l.figure.c_str(), l.target.c_str(), l.okquill.c_str(),
                l.peer.c_str(), l.ratio.c_str(), l.verdict.c_str());
  }
}

// Both CPU figures are printed so that they can be checked against each other: the one from ticks
// moves in whole clock ticks and is coarse over a few seconds, while the exact one is what the
// table judges.
void printWindow(const char* name, const std::optional<CpuFigures>& figures) {
  if (!figures || !figures->valid) {
    std::printf("  %-24s -\n", name);
    return;
  }
  std::printf("  %-24s %5.2f s wall  %.4f CPU s/s exact (%.4f from ticks)  %6.2f wake-ups/s, %6.2f of the main "
              "thread; %d threads ran\n",
              name, figures->wallSeconds, figures->exactPerSecond, figures->perSecond, figures->wakeupsPerSecond,
              figures->mainWakeupsPerSecond, figures->threads);
}

// The figures stay in microseconds here, unlike the table's. The quantiles 0 and 1 serve as the
// minimum and maximum; quantile takes its vector by value, so the order typed is kept in keys.
void printKeys(const char* name, const KeyLatencies& keys) {
  if (keys.micros.empty()) {
    std::printf("  %-8s no keys measured\n", name);
    return;
  }
  std::printf("  %-8s %zu echoed, %d missed; min %.0f, median %.0f, p90 %.0f, p99 %.0f, max %.0f us\n", name,
              keys.micros.size(), keys.missed, quantile(keys.micros, 0), quantile(keys.micros, 0.5),
              quantile(keys.micros, 0.9), quantile(keys.micros, 0.99), quantile(keys.micros, 1));
}

void printStages(const RunFigures& run) {
  std::printf("okquill's output by stage (bytes read back; write() calls from /proc/PID/io, children included):\n");
  for (const StageOutput& stage : run.stages) {
    const std::string writes = stage.writes ? std::to_string(*stage.writes) : "-";
    std::printf("  %-44s %7llu bytes %6s writes\n", stage.name.c_str(), static_cast<unsigned long long>(stage.bytes),
                writes.c_str());
  }
  // The stage of the timed keys is still listed above, so the stages' bytes add up to more than
  // this total.
  std::printf("  %-44s %7llu bytes\n", "whole run, the timed keys left out",
              static_cast<unsigned long long>(run.bytesWritten - run.timedKeyBytes));
}

void printPasses(const char* name, const std::vector<BannerPass>& passes) {
  for (size_t i = 0; i < passes.size(); ++i) {
    const BannerPass& pass = passes[i];
    std::printf("  %-22s pass %zu: first tone %.2f ms from play() to the device; %.1f ms sounded of 494.5",
                name, i + 1, pass.firstToneDelayMillis, pass.soundMillis);
    // A pass either says that it has no gap or lists each one with the tone it comes before, as in
    // "; 2.50 ms before tone 4".
    if (pass.gaps.empty()) std::printf("; no gap");
    for (const BannerGap& gap : pass.gaps) std::printf("; %.2f ms before tone %d", gap.millis, gap.beforeTone);
    std::printf("\n");
  }
}

// The windows of a typical run.
void printRunWindows(const RunFigures& run) {
  printWindow("prompt waits", run.promptWait);
  printWindow("editor waits for a key", run.editorWait);
  printWindow("closing message typed", run.closingTyping);
  printWindow("final wait", run.finalWait);
}

// A failure of the tone measurement is told here, within its own section; main prints no further
// message for it but does count it in the exit status.
void printSound(const RunFigures& withSound, const SoundFigures& sound) {
  std::printf("okquill's windows with SDL_AUDIODRIVER=dummy (the device opened for the banner, closed after it):\n");
  printRunWindows(withSound);
  std::printf("the banner's nine tones through the audio output on SDL's disk driver, in this process:\n");
  printPasses("opened at start", sound.atStart);
  printPasses("opened for the tone", sound.afterClose);
  if (!sound.failure.empty()) std::printf("  went wrong: %s\n", sound.failure.c_str());
}

void printDetail(const RunFigures& ours, const RunFigures& theirs) {
  std::printf("\n");
  printStages(ours);
  std::printf("okquill's windows (run time of all threads from schedstat; wake-ups = voluntary switches):\n");
  printRunWindows(ours);
  // This window comes from a run of its own and not from runOkquill, so it is printed apart from
  // printRunWindows, which the sound run shares.
  printWindow("fatal report's key wait", ours.reportWait);
  std::printf("dialog's window:\n");
  printWindow("input box waits", theirs.promptWait);
  std::printf("key to screen, %zu keys each, a letter and Backspace by turns, 3 to 12 ms apart:\n", kLatencyKeys);
  printKeys("okquill", ours.keys);
  printKeys("dialog", theirs.keys);
  // The table leaves the peer's byte count as "-", so this line is where it appears. The casts
  // match %llu whatever type the 64-bit counts have on the platform.
  std::printf("output reads: okquill %llu reads, largest %zu bytes; dialog %llu bytes in %llu reads, largest %zu\n",
              static_cast<unsigned long long>(ours.reads), ours.largestRead,
              static_cast<unsigned long long>(theirs.bytesWritten), static_cast<unsigned long long>(theirs.reads),
              theirs.largestRead);
}

// The text is itself the printf format, so a percent sign added to it must be doubled. It also
// restates how the runs are made, such as the 20 ms sampling and the 3 to 12 ms key gaps, and has
// to follow any change to them.
void printNotes() {
  std::printf(
      "\nnotes:\n"
      "  CPU: the run time of every thread from /proc/PID/task/*/schedstat (nanoseconds), summed; the\n"
      "    process is sampled every 20 ms in a window, and a thread that ended keeps its last figures.\n"
      "  wake-ups: voluntary context switches of every thread (/proc/PID/task/*/status) over the window;\n"
      "    the heading blinks in 3.8 phases a second and the clock has 18.2 ticks a second.\n"
      "  sound driver: the same run with SDL_AUDIODRIVER=dummy, which SDL takes as a sound device.\n"
      "  first tone to device: from play() to the audio callback that takes the tone; banner gaps: runs of\n"
      "    silence between the nine tones in the samples SDL's disk driver wrote (SDL_DISKAUDIOFILE).\n"
      "  key to screen: from just before the key's bytes are written to the pty to the read() that brought\n"
      "    the echo, judged by the emulated screen showing it.\n"
      "  first frame: from fork (exec follows at once) to the read() after which the screen shows the whole\n"
      "    banner drawn before its animation (both bars of blocks, the three text lines, the box, row 25\n"
      "    painted); for dialog, its question, its field with the answer and both buttons.\n"
      "  bytes: everything read back from the pty, start to exit, but the echoes of the timed keys.\n"
      "  largest single write: the largest read() on the master; writes that arrive between two reads merge,\n"
      "    and the pty hands over at most 4095 bytes a read, so it only approximates the largest write.\n"
      "  memory: VmHWM of /proc/PID/status, last reading before exit (dialog: before the key that ends it).\n");
}

}  // namespace
}  // namespace okq::bench

namespace {

// Goes to stderr, so that stdout carries nothing but progress and figures.
void usage() {
  std::fprintf(stderr,
               "usage: okquill_bench [--okquill PROGRAM] [--no-peer] [--sound-only]\n"
               "  --okquill PROGRAM  measure PROGRAM in place of the okquill of this build\n"
               "  --no-peer          leave out the run of dialog\n"
               "  --sound-only       only the run with a sound driver and the banner's tones\n");
}

}  // namespace

// The programs are run one after another, and the tables are printed only when every run is over.
// Status 2 means bad arguments, 1 a run that went wrong, 0 the rest.
int main(int argc, char** argv) {
  using namespace okq::bench;
  std::string program = OKQ_BINARY;
  bool peer = true;
  bool soundOnly = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // As the last argument, --okquill has no program after it, fails this test and falls through
    // to the usage text. Otherwise ++i takes the program, so it is not read as an option.
    if (arg == "--okquill" && i + 1 < argc) {
      program = argv[++i];
    } else if (arg == "--no-peer") {
      peer = false;
    } else if (arg == "--sound-only") {
      soundOnly = true;
      // Nothing sets peer back to true, so the order of the options does not matter.
      peer = false;
    } else {
      usage();
      return 2;
    }
  }
  // Zeroed first, so the heading prints empty names if uname fails.
  utsname host{};
  ::uname(&host);
  // The date takes 20 characters and its end mark, so 32 is enough. gmtime makes the literal UTC
  // in the pattern true.
  char date[32];
  const std::time_t now = std::time(nullptr);
  std::strftime(date, sizeof date, "%Y-%m-%d %H:%M UTC", std::gmtime(&now));
  std::printf("okquill benchmark: 80x25 pty, TERM=xterm-256color, LANG=C.UTF-8; %s %s; %s; %ld cores online\n",
              host.sysname, host.release, date, ::sysconf(_SC_NPROCESSORS_ONLN));
  // The second field becomes PATH in the runs. The build directory comes first, so a program found
  // there wins over one of the same name in the system's directories; --okquill does not change
  // this.
  const OkquillSetup setup{program, std::string(OKQ_BUILD_DIR) + ":/usr/bin:/bin"};
  RunFigures ours;
  // Kept apart from ours.failure, so that trouble in the report's run does not turn the byte
  // verdict of the typical run into NOT MEASURED.
  std::string reportFailure;
  if (!soundOnly) {
    std::printf("running okquill's typical run (about 30 s) ...\n");
    // Into a pipe or file stdout is buffered in blocks, and without the flush the notice would
    // show only long after the wait it announces.
    std::fflush(stdout);
    ours = runOkquill(setup);
    std::printf("running okquill to its fatal report (about 5 s) ...\n");
    std::fflush(stdout);
    // Must come after runOkquill, whose result replaces the whole of ours and would wipe out a
    // window stored before it.
    ours.reportWait = runOkquillReport(setup, reportFailure);
  } else {
    // The text makes the byte row NOT MEASURED; the message and the exit status below both make an
    // exception for this mode.
    ours.failure = "left out (--sound-only)";
  }
  std::printf("starting okquill on TERM=xterm, which asks the terminal its colours (about 2 s) ...\n");
  std::fflush(stdout);
  // Five starts with a terminal that answers and five with one that stays silent; each figure is
  // the median of its starts. The first failure ends the measuring.
  const AskedStartFigures asked = measureAskedStarts(setup, 5);
  std::printf("running okquill's typical run with a sound driver (about 30 s) ...\n");
  std::fflush(stdout);
  const RunFigures withSound = runOkquill({program, setup.archiverPath, {"SDL_AUDIODRIVER=dummy"}});
  std::printf("playing the banner's tones on the disk driver (about 10 s) ...\n");
  std::fflush(stdout);
  SoundFigures sound;
  {
    // The scratch directory lives only as long as this block, while the figures are assigned to a
    // variable outside it and outlast it.
    okq::testkit::TempDir scratch{"okquill-bench-sound"};
    sound = measureSound(scratch.path().string(), 5);
  }
  RunFigures theirs;
  if (peer) {
    std::printf("running dialog --inputbox (about 10 s) ...\n");
    std::fflush(stdout);
    theirs = runDialog();
  } else {
    // With the peer left out, the rest of theirs stays as constructed, and the reason is printed
    // after the notes.
    theirs.failure = soundOnly ? "left out (--sound-only)" : "left out (--no-peer)";
  }
  std::printf("\n");
  std::vector<Line> table = tableOf(ours, theirs);
  const std::vector<Line> soundTable = soundLines(withSound, sound);
  table.insert(table.end(), soundTable.begin(), soundTable.end());
  table.push_back({"start to first frame, xterm asked (ms)", "< 20", shown(asked.answeringMillis, "%.2f"), "-", "-",
                   verdictOf(asked.answeringMillis, 20.0, true)});
  // The emulator sends no replies in these starts, so the first frame has to come without the
  // colours asked for; the limit is 100 ms in place of 20.
  table.push_back({"start to first frame, xterm silent (ms)", "< 100", shown(asked.silentMillis, "%.2f"), "-", "-",
                   verdictOf(asked.silentMillis, 100.0, true)});
  printTable(table);
  printDetail(ours, theirs);
  printSound(withSound, sound);
  printNotes();
  // Failures come last because most of them carry the whole screen text of the run, which would
  // tear the tables apart.
  if (!theirs.failure.empty()) std::printf("\ndialog's run: %s\n", theirs.failure.c_str());
  if (!reportFailure.empty()) std::printf("\nokquill's run to the fatal report went wrong: %s\n", reportFailure.c_str());
  if (!ours.failure.empty() && !soundOnly) std::printf("\nokquill's run went wrong: %s\n", ours.failure.c_str());
  if (!asked.failure.empty()) std::printf("\nokquill's start on TERM=xterm went wrong: %s\n", asked.failure.c_str());
  if (!withSound.failure.empty()) {
    std::printf("\nokquill's run with a sound driver went wrong: %s\n", withSound.failure.c_str());
  }
  // With --sound-only the typical run was left out on purpose, and its failure text must not count
  // as an error.
  const bool typicalRunsWent = soundOnly || (ours.failure.empty() && reportFailure.empty());
  // The peer's failure is not among the conditions: a machine without dialog still ends with 0
  // when okquill's own runs went through.
  return typicalRunsWent && asked.failure.empty() && withSound.failure.empty() && sound.failure.empty() ? 0 : 1;
}
