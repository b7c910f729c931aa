// okquill's performance figures beside the peer's, from one scripted run of each on the same harness:
// one line per figure with its target, then the detail the figures come from. The exit status is 1 only
// when a scripted run went wrong; a missed target is shown, not fatal.
#include <sys/utsname.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/runs.hh"

namespace okq::bench {
namespace {

struct Line {
  std::string figure;
  std::string target;
  std::string okquill;
  std::string peer;
  std::string ratio;
  std::string verdict;
};

std::string format(const char* pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

std::string ratioOf(std::optional<double> ours, std::optional<double> theirs) {
  if (!ours || !theirs) return "-";
  if (*theirs == 0) return *ours == 0 ? "1.00" : "n/a";
  return format("%.2f", *ours / *theirs);
}

std::string verdictOf(std::optional<double> value, double limit, bool strict) {
  if (!value) return "NOT MEASURED";
  return (strict ? *value < limit : *value <= limit) ? "ok" : "MISSED";
}

std::optional<double> cpuOf(const std::optional<CpuFigures>& figures) {
  if (!figures || !figures->valid) return std::nullopt;
  return figures->perSecond;
}

std::optional<double> latencyMillis(const KeyLatencies& keys, double q) {
  if (keys.micros.empty()) return std::nullopt;
  return quantile(keys.micros, q) / 1000.0;
}

std::optional<double> peakMb(const RunFigures& run) {
  if (!run.peakResidentKb) return std::nullopt;
  return static_cast<double>(*run.peakResidentKb) / 1024.0;
}

std::string shown(std::optional<double> value, const char* pattern) {
  return value ? format(pattern, *value) : "-";
}

// A peer that used no clock tick in its window is known only to be below one tick per window, which
// bounds the ratio from below.
std::string cpuRatio(const std::optional<CpuFigures>& ours, const std::optional<CpuFigures>& theirs) {
  const auto a = cpuOf(ours), b = cpuOf(theirs);
  if (!a || !b || *b != 0) return ratioOf(a, b);
  if (*a == 0) return "-";
  const double oneTick = 1.0 / clockTicksPerSecond() / theirs->wallSeconds;
  return format(">%.1f", *a / oneTick);
}

std::optional<double> mainWakeupsOf(const std::optional<CpuFigures>& figures) {
  if (!figures || !figures->valid) return std::nullopt;
  return figures->mainWakeupsPerSecond;
}

// The main thread sleeps until something can change: input, a blink phase (3.8 a second) or, while
// the message is typed, the next clock tick (18.2 a second).
Line wakeupLine(const std::string& what, double limit, const std::optional<CpuFigures>& ours,
                const std::optional<CpuFigures>& theirs) {
  const auto a = mainWakeupsOf(ours), b = mainWakeupsOf(theirs);
  return {"main thread wake-ups per s, " + what, format("<= %.1f", limit), shown(a, "%.2f"), shown(b, "%.2f"),
          ratioOf(a, b), verdictOf(a, limit, false)};
}

Line cpuLine(const std::string& what, const std::optional<CpuFigures>& ours, const std::optional<CpuFigures>& theirs) {
  return {"CPU s per wall s, " + what, "<= 0.01", shown(cpuOf(ours), "%.4f"), shown(cpuOf(theirs), "%.4f"),
          cpuRatio(ours, theirs), verdictOf(cpuOf(ours), 0.01, false)};
}

std::vector<Line> tableOf(const RunFigures& ours, const RunFigures& theirs) {
  std::vector<Line> lines;
  lines.push_back(cpuLine("editor waits for a key", ours.editorWait, theirs.editorWait));
  lines.push_back(cpuLine("prompt waits", ours.promptWait, theirs.promptWait));
  lines.push_back(cpuLine("closing message typed", ours.closingTyping, std::nullopt));
  lines.push_back(cpuLine("final wait", ours.finalWait, std::nullopt));
  lines.push_back(wakeupLine("editor waits", 4, ours.editorWait, theirs.editorWait));
  lines.push_back(wakeupLine("prompt waits", 4, ours.promptWait, theirs.promptWait));
  lines.push_back(wakeupLine("message typed", 18.2 + 3.8, ours.closingTyping, std::nullopt));
  lines.push_back(wakeupLine("final wait", 4, ours.finalWait, std::nullopt));
  lines.push_back(wakeupLine("fatal report", 4, ours.reportWait, std::nullopt));
  const auto median = latencyMillis(ours.keys, 0.5), peerMedian = latencyMillis(theirs.keys, 0.5);
  const auto p99 = latencyMillis(ours.keys, 0.99), peerP99 = latencyMillis(theirs.keys, 0.99);
  lines.push_back({"key to screen, median (ms)", "< 1", shown(median, "%.3f"), shown(peerMedian, "%.3f"),
                   ratioOf(median, peerMedian), verdictOf(median, 1.0, true)});
  lines.push_back({"key to screen, p99 (ms)", "< 5", shown(p99, "%.3f"), shown(peerP99, "%.3f"),
                   ratioOf(p99, peerP99), verdictOf(p99, 5.0, true)});
  lines.push_back({"start to first frame (ms)", "< 20", shown(ours.firstFrameMillis, "%.2f"),
                   shown(theirs.firstFrameMillis, "%.2f"), ratioOf(ours.firstFrameMillis, theirs.firstFrameMillis),
                   verdictOf(ours.firstFrameMillis, 20.0, true)});
  const std::optional<double> bytes = static_cast<double>(ours.bytesWritten - ours.timedKeyBytes);
  lines.push_back({"bytes to the terminal, whole run", "< 32768", format("%.0f", *bytes), "-", "-",
                   ours.failure.empty() ? verdictOf(bytes, 32768, true) : "NOT MEASURED"});
  lines.push_back({"largest single write (bytes)", "-", format("%.0f", static_cast<double>(ours.largestRead)), "-",
                   "-", "-"});
  lines.push_back({"peak resident memory (MB)", "< 8", shown(peakMb(ours), "%.2f"), shown(peakMb(theirs), "%.2f"),
                   ratioOf(peakMb(ours), peakMb(theirs)), verdictOf(peakMb(ours), 8.0, true)});
  return lines;
}

void printTable(const std::vector<Line>& lines) {
  std::printf("%-44s %-9s %10s %10s %9s  %s\n", "figure", "target", "okquill", "dialog", "ratio", "verdict");
  std::printf("%s\n", std::string(44 + 1 + 9 + 1 + 10 + 1 + 10 + 1 + 9 + 2 + 12, '-').c_str());
  for (const Line& l : lines) {
    std::printf("%-44s %-9s %10s %10s %9s  %s\n", l.figure.c_str(), l.target.c_str(), l.okquill.c_str(),
                l.peer.c_str(), l.ratio.c_str(), l.verdict.c_str());
  }
}

void printWindow(const char* name, const std::optional<CpuFigures>& figures) {
  if (!figures || !figures->valid) {
    std::printf("  %-24s -\n", name);
    return;
  }
  std::printf("  %-24s %5.2f s wall  %.4f CPU s/s exact  %7.1f wake-ups/s, %7.2f of the main thread\n", name,
              figures->wallSeconds, figures->exactPerSecond, figures->wakeupsPerSecond,
              figures->mainWakeupsPerSecond);
}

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
  std::printf("  %-44s %7llu bytes\n", "whole run, the timed keys left out",
              static_cast<unsigned long long>(run.bytesWritten - run.timedKeyBytes));
}

void printDetail(const RunFigures& ours, const RunFigures& theirs) {
  std::printf("\n");
  printStages(ours);
  std::printf("okquill's windows (run time of all threads from schedstat; wake-ups = voluntary switches):\n");
  printWindow("prompt waits", ours.promptWait);
  printWindow("editor waits for a key", ours.editorWait);
  printWindow("closing message typed", ours.closingTyping);
  printWindow("final wait", ours.finalWait);
  printWindow("fatal report's key wait", ours.reportWait);
  std::printf("dialog's window:\n");
  printWindow("input box waits", theirs.promptWait);
  std::printf("key to screen, %zu keys each, a letter and Backspace by turns, 3 to 12 ms apart:\n", kLatencyKeys);
  printKeys("okquill", ours.keys);
  printKeys("dialog", theirs.keys);
  std::printf("output reads: okquill %llu reads, largest %zu bytes; dialog %llu bytes in %llu reads, largest %zu\n",
              static_cast<unsigned long long>(ours.reads), ours.largestRead,
              static_cast<unsigned long long>(theirs.bytesWritten), static_cast<unsigned long long>(theirs.reads),
              theirs.largestRead);
}

void printNotes() {
  std::printf(
      "\nnotes:\n"
      "  CPU: utime+stime of /proc/PID/stat over the window, in steps of 10 ms (0.0025 over 4 s).\n"
      "  main thread wake-ups: voluntary context switches of /proc/PID/task/PID/status over the window;\n"
      "    the heading blinks in 3.8 phases a second and the clock has 18.2 ticks a second.\n"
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

void usage() {
  std::fprintf(stderr,
               "usage: okquill_bench [--okquill PROGRAM] [--no-peer]\n"
               "  --okquill PROGRAM  measure PROGRAM in place of the okquill of this build\n"
               "  --no-peer          leave out the run of dialog\n");
}

}  // namespace

int main(int argc, char** argv) {
  using namespace okq::bench;
  std::string program = OKQ_BINARY;
  bool peer = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--okquill" && i + 1 < argc) {
      program = argv[++i];
    } else if (arg == "--no-peer") {
      peer = false;
    } else {
      usage();
      return 2;
    }
  }
  utsname host{};
  ::uname(&host);
  std::printf("okquill benchmark: 80x25 pty, TERM=xterm-256color, LANG=C.UTF-8; %s %s\n", host.sysname, host.release);
  std::printf("running okquill's typical run (about 30 s) ...\n");
  std::fflush(stdout);
  const OkquillSetup setup{program, std::string(OKQ_BUILD_DIR) + ":/usr/bin:/bin"};
  RunFigures ours = runOkquill(setup);
  std::printf("running okquill to its fatal report (about 5 s) ...\n");
  std::fflush(stdout);
  std::string reportFailure;
  ours.reportWait = runOkquillReport(setup, reportFailure);
  RunFigures theirs;
  if (peer) {
    std::printf("running dialog --inputbox (about 10 s) ...\n");
    std::fflush(stdout);
    theirs = runDialog();
  } else {
    theirs.failure = "left out (--no-peer)";
  }
  std::printf("\n");
  printTable(tableOf(ours, theirs));
  printDetail(ours, theirs);
  printNotes();
  if (!theirs.failure.empty()) std::printf("\ndialog's run: %s\n", theirs.failure.c_str());
  if (!reportFailure.empty()) std::printf("\nokquill's run to the fatal report went wrong: %s\n", reportFailure.c_str());
  if (!ours.failure.empty()) std::printf("\nokquill's run went wrong: %s\n", ours.failure.c_str());
  return ours.failure.empty() && reportFailure.empty() ? 0 : 1;
  return 0;
}
