// /proc is read the way top and ps read it: utime and stime of the thread group from stat, in clock
// ticks; the exact run time and the voluntary switches per thread, from the task directories. A thread
// that ends takes its own figures with it, so a window samples the process as it runs and keeps each
// thread's last figures.
#include "bench/measure.hh"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace okq::bench {
namespace {

// An empty result means the file could not be opened, which is how the callers learn that a
// process or thread has gone. A file that opens but holds nothing gives an empty string instead.
std::optional<std::string> readWhole(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The value of a "Name:  value" line of a status file.
std::optional<int64_t> statusField(const std::string& status, std::string_view name) {
  std::istringstream lines(status);
  std::string line;
  while (std::getline(lines, line)) {
    // The name must begin the line and end right at the colon, so "voluntary_ctxt_switches" does
    // not match the "nonvoluntary_ctxt_switches" line.
    if (line.compare(0, name.size(), name) == 0 && line.size() > name.size() && line[name.size()] == ':') {
      // stoll skips the blanks before the number and stops at a unit after it: "VmHWM:   5120 kB"
      // gives 5120.
      return std::stoll(line.substr(name.size() + 1));
    }
  }
  return std::nullopt;
}

}  // namespace

double clockTicksPerSecond() { return static_cast<double>(::sysconf(_SC_CLK_TCK)); }

ProcessSample sampleProcess(pid_t pid) {
  ProcessSample sample;
  // The time is stamped before the files are read, so the counts may run slightly past it. Both
  // ends of a window are stamped alike, which keeps the difference fair.
  sample.at = Clock::now();
  const std::string base = "/proc/" + std::to_string(pid);
  const auto stat = readWhole(base + "/stat");
  if (!stat) return sample;
  // The command name may hold blanks and parentheses; the fields start after the last ')'.
  const size_t close = stat->rfind(')');
  if (close == std::string::npos) return sample;
  // Two past the parenthesis lies the state letter: for "42 (a) b) S 1" the stream starts at "S".
  // Hence the loop counts from 3, the place of the state in the whole line, with utime at 14 and
  // stime at 15.
  std::istringstream fields(stat->substr(close + 2));
  std::string field;
  int64_t utime = 0, stime = 0;
  for (int index = 3; index <= 15 && fields >> field; ++index) {
    if (index == 3 && field == "Z") return sample;  // ended: nothing left to measure
    if (index == 14) utime = std::stoll(field);
    if (index == 15) stime = std::stoll(field);
  }
  sample.cpuTicks = utime + stime;
  sample.mainThread = pid;
  std::error_code error;
  // With the error code, a task directory that cannot be opened gives an empty walk in place of an
  // exception, and the sample stays invalid below.
  for (const auto& task : std::filesystem::directory_iterator(base + "/task", error)) {
    const auto schedstat = readWhole(task.path().string() + "/schedstat");
    const auto status = readWhole(task.path().string() + "/status");
    if (!schedstat || !status) continue;  // the thread ended as it was read
    ThreadCounts& counts = sample.threads[std::stoi(task.path().filename().string())];
    // schedstat holds several numbers on one line; stoll stops at the first blank and so takes the
    // run time alone.
    counts.cpuNanos = std::stoll(*schedstat);
    counts.switches = statusField(*status, "voluntary_ctxt_switches").value_or(0);
  }
  sample.valid = !error;
  return sample;
}

int64_t ProcessSample::cpuNanos() const {
  int64_t sum = 0;
  for (const auto& [id, counts] : threads) sum += counts.cpuNanos;
  return sum;
}

int64_t ProcessSample::wakeups() const {
  int64_t sum = 0;
  for (const auto& [id, counts] : threads) sum += counts.switches;
  return sum;
}

// Gives 0 when the main thread has no entry, as in a sample that failed before its threads were
// read.
int64_t ProcessSample::mainWakeups() const {
  const auto main = threads.find(mainThread);
  return main == threads.end() ? 0 : main->second.switches;
}

// The valid flag and the main thread's id are not taken over, so a sample that began invalid stays
// so and cpuBetween gives no figures for it.
void absorb(ProcessSample& into, const ProcessSample& later) {
  if (!later.valid) return;  // the process has gone: what was last seen stands
  into.at = later.at;
  into.cpuTicks = later.cpuTicks;
  // Entries are overwritten or added, never erased: with threads 10 and 11 here and 10 and 12 in
  // the later sample, 10 is updated, 11 keeps its old counts and 12 is new.
  for (const auto& [id, counts] : later.threads) into.threads[id] = counts;
}

// Must be asked while the process still runs: a process that has ended but is not yet reaped has a
// status file without this field, which also gives nullopt.
std::optional<int64_t> peakResidentKb(pid_t pid) {
  const auto status = readWhole("/proc/" + std::to_string(pid) + "/status");
  if (!status) return std::nullopt;
  return statusField(*status, "VmHWM");
}

std::optional<int64_t> writeCalls(pid_t pid) {
  const auto io = readWhole("/proc/" + std::to_string(pid) + "/io");
  if (!io) return std::nullopt;
  return statusField(*io, "syscw");
}

void StageMeter::end(std::string name) {
  // Output already waiting is taken in first, so that it counts for the stage that ends here and
  // not for the next one.
  session_.pump(0ms);
  const uint64_t bytes = session_.outputBytes();
  const std::optional<int64_t> writes = writeCalls(session_.pid());
  // A stage reaches from the previous call to this one: with 1200 bytes at the last mark and 1500
  // now, it wrote 300. The marks start at zero, so the first stage includes the program's start.
  StageOutput stage{std::move(name), bytes - bytes_, std::nullopt};
  if (writes && writes_) stage.writes = *writes - *writes_;
  stages_.push_back(std::move(stage));
  bytes_ = bytes;
  // A failed reading is kept as well, so the stage after it has no write count either, rather than
  // one that spans two stages.
  writes_ = writes;
}

CpuFigures cpuBetween(const ProcessSample& from, const ProcessSample& to) {
  CpuFigures figures;
  if (!from.valid || !to.valid) return figures;
  figures.wallSeconds = std::chrono::duration<double>(to.at - from.at).count();
  // A window whose process was gone before a second sample has both ends at the same time. It
  // stays invalid here instead of dividing by zero.
  if (figures.wallSeconds <= 0) return figures;
  // A thread the start did not see began inside the window: all of its figures are the window's.
  int64_t nanos = 0, switches = 0;
  for (const auto& [id, counts] : to.threads) {
    const auto before = from.threads.find(id);
    const ThreadCounts start = before == from.threads.end() ? ThreadCounts{} : before->second;
    nanos += counts.cpuNanos - start.cpuNanos;
    switches += counts.switches - start.switches;
    // A thread that slept through the whole window changed neither count and is not counted as
    // having run.
    if (counts.cpuNanos != start.cpuNanos || counts.switches != start.switches) ++figures.threads;
  }
  // At 100 ticks a second, 3 ticks over a 2 s window give 3 / 100 / 2 = 0.015. The nanosecond
  // figure below does the same without the coarse step of a tick.
  figures.perSecond = static_cast<double>(to.cpuTicks - from.cpuTicks) / clockTicksPerSecond() / figures.wallSeconds;
  figures.exactPerSecond = static_cast<double>(nanos) / 1e9 / figures.wallSeconds;
  figures.wakeupsPerSecond = static_cast<double>(switches) / figures.wallSeconds;
  figures.mainWakeupsPerSecond = static_cast<double>(to.mainWakeups() - from.mainWakeups()) / figures.wallSeconds;
  figures.valid = true;
  return figures;
}

// latest_ is copied from start_, so start_ must stay declared before it in the class.
Window::Window(pid_t pid) : pid_(pid), start_(sampleProcess(pid)), latest_(start_) {}

void Window::keep() { absorb(latest_, sampleProcess(pid_)); }

// The last sample stretches the window to this call. If the process has ended, the window closes
// at its last good sample, and the rates cover only the time it was seen running.
CpuFigures Window::figures() {
  keep();
  return cpuBetween(start_, latest_);
}

OutputProbe::OutputProbe(e2e::PtySession& session) : session_(session) {
  // The callback holds this probe's address, so the probe is not copyable and clears the callback
  // when destroyed. The session must outlive it: declare the session first.
  session_.setReadObserver([this](std::string_view bytes) {
    lastReadAt_ = Clock::now();
    ++reads_;
    largestRead_ = std::max(largestRead_, bytes.size());
  });
}

void drainUntil(e2e::PtySession& session, Clock::time_point deadline) {
  while (Clock::now() < deadline) {
    // Rounded up, because a remainder below the unit of e2e::Duration would be cut to zero and the
    // loop would spin until the deadline.
    session.pump(std::chrono::ceil<e2e::Duration>(deadline - Clock::now()));
  }
}

constexpr auto kSampleEvery = 20ms;

void drainSampling(e2e::PtySession& session, Window& window, Clock::time_point deadline) {
  while (Clock::now() < deadline) {
    // Each hop is cut at the deadline, so the last one does not run a full 20 ms past it.
    drainUntil(session, std::min(deadline, Clock::now() + kSampleEvery));
    window.keep();
  }
}

bool waitSampling(e2e::PtySession& session, Window& window, const std::function<bool(const e2e::PtySession&)>& shows,
                  e2e::Duration timeout) {
  const auto deadline = Clock::now() + timeout;
  // The screen is checked before the clock, so a state that came with the last pump still counts,
  // and one already there needs no wait.
  while (!shows(session)) {
    if (Clock::now() >= deadline) return false;
    session.pump(std::chrono::duration_cast<e2e::Duration>(kSampleEvery));
    window.keep();
  }
  return true;
}

CpuFigures idleWindow(e2e::PtySession& session, std::chrono::milliseconds window) {
  Window taken(session.pid());
  drainSampling(session, taken, Clock::now() + window);
  return taken.figures();
}

std::optional<Micros> timeUntilShown(e2e::PtySession& session, const OutputProbe& probe,
                                     const std::function<bool(const e2e::PtySession&)>& shows,
                                     Clock::time_point since, e2e::Duration timeout) {
  if (!session.waitFor(shows, timeout)) return std::nullopt;
  // Shown before anything new was read: the state came with bytes read earlier.
  return std::chrono::duration_cast<Micros>(std::max(probe.lastReadAt(), since) - since);
}

KeyLatencies keyLatencies(e2e::PtySession& session, const OutputProbe& probe,
                          const std::vector<std::string>& keys,
                          const std::function<std::function<bool(const e2e::PtySession&)>(size_t)>& echoed) {
  KeyLatencies result;
  std::mt19937 random(20240607);  // the same gaps in every run
  std::uniform_int_distribution<int> gapMicros(3'000, 12'000);
  for (size_t i = 0; i < keys.size(); ++i) {
    drainUntil(session, Clock::now() + std::chrono::microseconds(gapMicros(random)));
    session.pump(0ms);  // nothing left over is taken for the echo
    // Stamped before the key is written, so the cost of the write is part of the latency.
    const Clock::time_point written = Clock::now();
    session.type(keys[i]);
    // A key without an echo costs up to a second and the run goes on. Its place in micros is not
    // filled, so after a miss the indexes no longer match those of `keys`.
    if (auto latency = timeUntilShown(session, probe, echoed(i), written, 1s)) {
      result.micros.push_back(latency->count());
    } else {
      ++result.missed;
    }
  }
  return result;
}

double quantile(std::vector<double> values, double q) {
  if (values.empty()) return std::nan("");
  std::sort(values.begin(), values.end());
  // The rank counts from 1: for five values and q = 0.5 it is ceil(2.5) = 3, the middle one. q = 0
  // gives rank 0, which the clamp lifts to 1, the smallest value.
  const auto rank = static_cast<size_t>(std::ceil(q * static_cast<double>(values.size())));
  return values[std::clamp<size_t>(rank, 1, values.size()) - 1];
}

std::u32string cellsAt(const e2e::PtySession& session, int row, int column, int count) {
  std::u32string text;
  // Columns count from 1 and the row's end cuts the text short: five cells from column 78 of 80
  // give three. A cell without text shows as '?', so it keeps its place and differs from a blank.
  for (int col = column; col < column + count && col <= session.cols(); ++col) {
    const e2e::Cell cell = session.cell(row, col);
    text += cell.text.empty() ? U"?" : cell.text;
  }
  return text;
}

// Each byte becomes one character, so only ASCII text compares equal with what cellsAt returns.
std::u32string widen(std::string_view ascii) { return {ascii.begin(), ascii.end()}; }

}  // namespace okq::bench
