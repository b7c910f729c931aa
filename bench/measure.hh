// The measuring tools of the benchmark: what the kernel says a process has used (CPU time, wake-ups,
// peak memory), and a probe on a pseudo-terminal session that stamps every read of the program's output,
// so that the moment a screen state arrived is the moment its last bytes were read, not the moment a
// check happened to look.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/pty_session.hh"

namespace okq::bench {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Micros = std::chrono::duration<double, std::micro>;

// What one thread has used so far: its run time from /proc/PID/task/TID/schedstat, in nanoseconds, and
// its voluntary context switches (each one a sleep, so each end of one a wake-up).
struct ThreadCounts {
  int64_t cpuNanos = 0;
  int64_t switches = 0;
};

// What /proc tells about a running process, summed over its threads where the kernel keeps it per thread.
// The kernel forgets a thread's own figures when it ends, so a sample that is kept up to date while a
// window runs (absorb) keeps each thread's last figures: one that ended inside the window still counts.
struct ProcessSample {
  Clock::time_point at{};
  int64_t cpuTicks = 0;        // utime + stime of /proc/PID/stat, in clock ticks
  std::map<int, ThreadCounts> threads;  // by thread id, the ended ones too once absorbed
  int mainThread = 0;          // the thread whose id is the PID
  bool valid = false;          // false once the process has gone

  int64_t cpuNanos() const;
  int64_t wakeups() const;
  int64_t mainWakeups() const;
};
ProcessSample sampleProcess(pid_t pid);
// Takes a later sample into this one: its time and figures, every thread's latest, the ended ones kept.
void absorb(ProcessSample& into, const ProcessSample& later);
double clockTicksPerSecond();

// VmHWM of /proc/PID/status in kilobytes, or nullopt when the process has gone.
std::optional<int64_t> peakResidentKb(pid_t pid);

// syscw of /proc/PID/io: the write() calls the process made, with those of the children it has reaped.
std::optional<int64_t> writeCalls(pid_t pid);

// CPU seconds per wall second between two samples, from the clock ticks, and the same from the run
// times, which are exact to the nanosecond; wake-ups per wall second.
struct CpuFigures {
  double wallSeconds = 0;
  double perSecond = 0;       // from utime + stime
  double exactPerSecond = 0;  // from schedstat, every thread
  double wakeupsPerSecond = 0;  // every thread's
  double mainWakeupsPerSecond = 0;  // the main thread's: the program's own waits, without the sound threads
  int threads = 0;              // that ran at some time in the window
  bool valid = false;
};
CpuFigures cpuBetween(const ProcessSample& from, const ProcessSample& to);

// The samples of a window: the process is sampled every 20 ms or so while the window runs (keep), so
// that a thread that starts and ends inside it is counted too.
class Window {
 public:
  explicit Window(pid_t pid);
  void keep();
  CpuFigures figures();

 private:
  pid_t pid_;
  ProcessSample start_;
  ProcessSample latest_;
};

// Stamps and sizes every read of the session's output for the whole session.
class OutputProbe {
 public:
  explicit OutputProbe(e2e::PtySession& session);
  ~OutputProbe() { session_.setReadObserver({}); }
  OutputProbe(const OutputProbe&) = delete;
  OutputProbe& operator=(const OutputProbe&) = delete;

  Clock::time_point lastReadAt() const { return lastReadAt_; }
  uint64_t reads() const { return reads_; }
  size_t largestRead() const { return largestRead_; }

 private:
  e2e::PtySession& session_;
  Clock::time_point lastReadAt_{};
  uint64_t reads_ = 0;
  size_t largestRead_ = 0;
};

// What each stage of a run wrote to the terminal: bytes as read back, and the write() calls they took.
struct StageOutput {
  std::string name;
  uint64_t bytes = 0;
  std::optional<int64_t> writes;  // empty when the process had gone before the stage's end was taken
};

class StageMeter {
 public:
  explicit StageMeter(e2e::PtySession& session) : session_(session) {}
  void end(std::string name);
  const std::vector<StageOutput>& stages() const { return stages_; }

 private:
  e2e::PtySession& session_;
  uint64_t bytes_ = 0;
  std::optional<int64_t> writes_ = 0;  // a new process has made no writes
  std::vector<StageOutput> stages_;
};

// Reads output until the deadline, so that the program never blocks on a full terminal.
void drainUntil(e2e::PtySession& session, Clock::time_point deadline);

// Keeps the session drained for `window` and returns what the process used meanwhile.
CpuFigures idleWindow(e2e::PtySession& session, std::chrono::milliseconds window);
// Drains the session until the deadline, keeping the window's samples.
void drainSampling(e2e::PtySession& session, Window& window, Clock::time_point deadline);
// Waits until the screen shows what `shows` looks for, keeping the window's samples; whether it came.
bool waitSampling(e2e::PtySession& session, Window& window, const std::function<bool(const e2e::PtySession&)>& shows,
                  e2e::Duration timeout);

// Waits until the screen shows what `shows` looks for and returns when the bytes that made it so were
// read, counted from `since`; nullopt when it did not come in time.
std::optional<Micros> timeUntilShown(e2e::PtySession& session, const OutputProbe& probe,
                                     const std::function<bool(const e2e::PtySession&)>& shows,
                                     Clock::time_point since, e2e::Duration timeout);

// Key to screen: each key of `keys` is written, then the time until its echo is read back, judged by
// `echoed(i)`, is recorded; the keys are spread by gaps of 3 to 12 ms, so that each lands at another
// point of the program's wait, as a typist's keys do.
struct KeyLatencies {
  std::vector<double> micros;  // one per key, in the order typed
  int missed = 0;              // keys whose echo never came
};
KeyLatencies keyLatencies(e2e::PtySession& session, const OutputProbe& probe,
                          const std::vector<std::string>& keys,
                          const std::function<std::function<bool(const e2e::PtySession&)>(size_t)>& echoed);

// The q-quantile (0..1) of the values, by the nearest rank.
double quantile(std::vector<double> values, double q);

// The cells of a row from `column` on, as the emulator holds them (a blank as U' ').
std::u32string cellsAt(const e2e::PtySession& session, int row, int column, int count);
std::u32string widen(std::string_view ascii);

}  // namespace okq::bench
