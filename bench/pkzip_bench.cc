// The archiver's figures beside Info-ZIP's zip -m: the time to move a
// 300-byte FILE_ID.DIZ into archives from one entry to a gigabyte and
// 100,000 entries (fsync included for PKZIP; zip does none, so it is also
// timed followed by an fsync of the archive and of its directory, durable
// beside durable), on this machine's disk and, where one can be made, on an
// XFS image with reflink; a 500 MB FILE moved into a small archive beside
// zip -m and an fsync;
// the cost per entry (CPU time) and the peak memory. Each run has a fresh copy of the
// archive, warm in the page cache; a figure is the median of its runs.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bench/pkzip_fixtures.hh"

namespace okq::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Run {
  double millis = 0;
  double cpuMillis = 0;  // user and system time: the work, without waits for the disk
  long peakKb = 0;
  bool ok = false;
};

struct Figures {
  double millis = 0;     // median
  double cpuMillis = 0;  // median
  long peakKb = 0;       // largest
  bool ok = false;
};

// Makes what a run wrote durable as PKZIP does: the archive, then the directory that names it.
bool syncArchiveAndDirectory(const fs::path& dir) {
  bool synced = true;
  for (const fs::path& path : {dir / "a.zip", dir}) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    synced = fd >= 0 && fsync(fd) == 0 && synced;
    if (fd >= 0) close(fd);
  }
  return synced;
}

// `durable`: the run is followed by syncArchiveAndDirectory, within its time.
Run runIn(const fs::path& dir, const std::vector<std::string>& argv, bool durable = false) {
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    if (chdir(dir.c_str()) != 0) _exit(126);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const bool synced = !durable || syncArchiveAndDirectory(dir);
  Run run;
  run.millis = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  run.peakKb = usage.ru_maxrss;
  const auto millisOf = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  run.cpuMillis = millisOf(usage.ru_utime) + millisOf(usage.ru_stime);
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && !fs::exists(dir / "FILE_ID.DIZ") && synced;
  return run;
}

Figures summarise(std::vector<Run> runs) {
  Figures figures{0, 0, 0, !runs.empty()};
  std::vector<double> cpu;
  for (const Run& run : runs) cpu.push_back(run.cpuMillis);
  std::sort(cpu.begin(), cpu.end());
  if (!cpu.empty()) figures.cpuMillis = cpu[cpu.size() / 2];
  std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.millis < b.millis; });
  for (const Run& run : runs) {
    figures.ok = figures.ok && run.ok;
    figures.peakKb = std::max(figures.peakKb, run.peakKb);
  }
  if (!runs.empty()) figures.millis = runs[runs.size() / 2].millis;
  return figures;
}

struct Case {
  std::string name;
  std::uint64_t entries;
  std::uint64_t memberBytes;
  int runs;
};

struct Pair {
  Figures pkzip;
  Figures zip;
  Figures durableZip;  // zip -m, then an fsync of the archive and its directory
};

// Each run of either program gets a fresh copy of the archive (a clone on
// a reflink file system, as a user's copy would be there).
Pair measure(const fs::path& dir, const Case& c, bool reflink) {
  const fs::path source = dir / "source.zip";
  writeStoredArchive(source, c.entries, c.memberBytes);
  const std::string description(298, 'x');
  std::vector<Run> pkzipRuns;
  std::vector<Run> zipRuns;
  std::vector<Run> durableZipRuns;
  enum class Who { Pkzip, Zip, DurableZip };
  for (int i = 0; i < c.runs; ++i) {
    for (const Who who : {Who::Pkzip, Who::Zip, Who::DurableZip}) {
      fs::remove(dir / "a.zip");
      const std::string copy = std::string("cp ") + (reflink ? "--reflink=always " : "--reflink=never ") +
                               "'" + source.native() + "' '" + (dir / "a.zip").native() + "'";
      if (std::system(copy.c_str()) != 0) return {};
      std::ofstream(dir / "FILE_ID.DIZ", std::ios::binary) << description << "\r\n";
      const std::vector<std::string> zip = {"zip", "-q", "-m", "a.zip", "FILE_ID.DIZ"};
      if (who == Who::Pkzip) {
        pkzipRuns.push_back(runIn(dir, {PKZIP_BINARY, "-M", "a.zip", "FILE_ID.DIZ"}));
      } else if (who == Who::Zip) {
        zipRuns.push_back(runIn(dir, zip));
      } else {
        durableZipRuns.push_back(runIn(dir, zip, true));
      }
    }
  }
  fs::remove(dir / "a.zip");
  fs::remove(source);
  return {summarise(pkzipRuns), summarise(zipRuns), summarise(durableZipRuns)};
}

std::string number(double value, const char* pattern = "%.1f") {
  char text[32];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

std::string ratioOf(const std::optional<double>& ours, const std::optional<double>& theirs) {
  return ours && theirs && *theirs > 0 ? number(*ours / *theirs, "%.2f") : "-";
}

// `durable`: zip -m followed by the fsyncs, where the row is a time.
void line(const std::string& figure, const std::string& target, const std::optional<double>& ours,
          const std::optional<double>& theirs, bool met, const char* pattern = "%.1f",
          const std::optional<double>& durable = {}) {
  std::printf("%-44s %-18s %9s %9s %6s %10s %6s  %s\n", figure.c_str(), target.c_str(),
              ours ? number(*ours, pattern).c_str() : "-", theirs ? number(*theirs, pattern).c_str() : "-",
              ratioOf(ours, theirs).c_str(), durable ? number(*durable, pattern).c_str() : "-",
              ratioOf(ours, durable).c_str(), !ours ? "NOT MEASURED" : met ? "ok" : "MISSED");
}

// A time row: at most `ratio` times zip -m's, and at most `limit` ms where one is set.
void timeRow(const std::string& name, const Pair& pair, double ratio, std::optional<double> limit = {}) {
  if (!pair.pkzip.ok || !pair.zip.ok) {
    line(name + " (ms)", "-", {}, {}, false);
    return;
  }
  std::string target = "<= " + number(ratio, "%.1f") + "x zip";
  bool met = pair.pkzip.millis <= ratio * pair.zip.millis;
  if (limit) {
    target = "<= " + number(*limit, "%.0f") + " ms";
    met = pair.pkzip.millis <= *limit;
  }
  line(name + " (ms)", target, pair.pkzip.millis, pair.zip.millis, met, "%.1f",
       pair.durableZip.ok ? std::optional<double>(pair.durableZip.millis) : std::nullopt);
}

// A time row held against zip -m followed by the fsyncs, the durable peer:
// at most `ratio` times its median.
void durableRow(const std::string& name, const Pair& pair, double ratio) {
  if (!pair.pkzip.ok || !pair.zip.ok || !pair.durableZip.ok) {
    line(name + " (ms)", "-", {}, {}, false);
    return;
  }
  line(name + " (ms)", "<= " + number(ratio, "%.2f") + "x zip+fsync", pair.pkzip.millis, pair.zip.millis,
       pair.pkzip.millis <= ratio * pair.durableZip.millis, "%.1f", pair.durableZip.millis);
}

// A 500 MB FILE moved into a one-entry archive, deflated (incompressible
// bytes, deflate's slowest case), beside zip -m followed by an fsync of the
// archive and of its directory, the durable peer: PKZIP's time includes
// both fsyncs. The FILE streams through fixed buffers, so its peak memory
// is that of a small one.
void largeFileRows(const fs::path& dir) {
  constexpr std::uint64_t kFileBytes = 500'000'000;
  constexpr int kRuns = 3;
  const std::string name = "500 MB FILE into a 1-entry archive";
  if (freeBytes(dir) < 4 * kFileBytes) {
    std::printf("%-44s skipped: needs 2 GB free in %s\n", name.c_str(), dir.c_str());
    return;
  }
  const fs::path archive = dir / "source.zip";
  const fs::path file = dir / "source.dat";
  writeStoredArchive(archive, 1, 1000);
  {
    std::ofstream out(file, std::ios::binary);
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    std::string block(1 << 20, '\0');
    for (std::uint64_t written = 0; written < kFileBytes; written += block.size()) {
      for (std::size_t i = 0; i < block.size(); i += 8) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        for (int k = 0; k < 8; ++k) block[i + k] = static_cast<char>(state >> (8 * k));
      }
      out.write(block.data(), static_cast<std::streamsize>(std::min<std::uint64_t>(block.size(), kFileBytes - written)));
    }
  }
  std::vector<Run> pkzipRuns;
  std::vector<Run> zipRuns;
  for (int i = 0; i < kRuns; ++i) {
    for (const bool ours : {true, false}) {
      fs::remove(dir / "a.zip");
      fs::copy_file(archive, dir / "a.zip");
      fs::copy_file(file, dir / "BIG.DAT", fs::copy_options::overwrite_existing);
      Run run = ours ? runIn(dir, {PKZIP_BINARY, "-M", "a.zip", "BIG.DAT"})
                     : runIn(dir, {"sh", "-c", "zip -q -m a.zip BIG.DAT && sync a.zip ."});
      run.ok = run.ok && !fs::exists(dir / "BIG.DAT");
      (ours ? pkzipRuns : zipRuns).push_back(run);
    }
  }
  for (const fs::path& path : {archive, file, dir / "a.zip", dir / "BIG.DAT"}) fs::remove(path);
  // zip's runs here are durable ones: their figure stands in the zip+fsync column.
  const Pair pair{summarise(pkzipRuns), {}, summarise(zipRuns)};
  if (!pair.pkzip.ok || !pair.durableZip.ok) {
    line(name + " (ms)", "-", {}, {}, false);
    return;
  }
  line(name + " (ms)", "<= zip+fsync", pair.pkzip.millis, std::nullopt, pair.pkzip.millis <= pair.durableZip.millis,
       "%.1f", pair.durableZip.millis);
  line("500 MB FILE, peak memory (MB)", "<= 8", pair.pkzip.peakKb / 1024.0, pair.durableZip.peakKb / 1024.0,
       pair.pkzip.peakKb / 1024.0 <= 8);
}

void heading() {
  utsname system{};
  uname(&system);
  char date[32];
  const std::time_t now = std::time(nullptr);
  std::strftime(date, sizeof date, "%Y-%m-%d %H:%M UTC", std::gmtime(&now));
  std::printf("PKZIP -M beside zip -m (Info-ZIP), adding a 300-byte FILE_ID.DIZ; median of the runs; %s %s; %s; "
              "%ld cores online\n",
              system.sysname, system.release, date, sysconf(_SC_NPROCESSORS_ONLN));
  std::printf("PKZIP fsyncs the new archive and its directory; zip -m does not, so zip+fsync is zip -m followed\n"
              "by an fsync of the archive and of its directory, timed together: durable beside durable.\n");
  std::printf("%-44s %-18s %9s %9s %6s %10s %6s  %s\n", "figure", "target", "PKZIP", "zip -m", "ratio",
              "zip+fsync", "ratio", "verdict");
  std::printf("%s\n", std::string(121, '-').c_str());
}

int benchmark(const fs::path& work) {
  fs::create_directories(work);
  heading();

  // The archives okquill meets, a FILE_ID.DIZ into an ordinary one: 21
  // interleaved runs of each, the ratio one of their medians.
  const Case small{"1 entry", 1, 1000, 21};
  const Case cases[] = {
      {"10 MB / 100 entries", 100, 100'000, 21},
      {"200 MB / 2,000 entries", 2'000, 100'000, 7},
      {"1 GB / 10,000 entries", 10'000, 100'000, 5},
      {"62 MB / 100,000 entries (zip64 by count)", 100'000, 580, 7},
  };
  const Pair one = measure(work, small, false);
  durableRow(small.name, one, 0.95);
  if (one.pkzip.ok && one.zip.ok) {
    line("1 entry, CPU time (ms, no target)", "-", one.pkzip.cpuMillis, one.zip.cpuMillis, true, "%.2f");
  }
  Pair many{};
  for (const Case& c : cases) {
    const Pair pair = measure(work, c, false);
    const double ratio = c.entries == 10'000 ? 0.8 : c.entries == 100'000 ? 0.3 : 1.0;
    if (c.entries == 100) {
      durableRow(c.name, pair, 0.95);
    } else {
      timeRow(c.name, pair, ratio);
    }
    if (c.entries == 100'000) many = pair;
  }
  const Case huge{"4.5 GB / 45 entries (zip64 by size)", 45, 100'000'000, 3};
  if (freeBytes(work) > 3 * 4'500'000'000ull + 4'000'000'000ull) {
    timeRow(huge.name, measure(work, huge, false), 1.0);
  } else {
    std::printf("%-44s skipped: needs 17.5 GB free in %s\n", huge.name.c_str(), work.c_str());
  }

  // Per entry: the CPU time for an archive of 100,000 empty members against
  // one of one member (the waits for the disk are no cost of an entry).
  const Pair empty = measure(work, {"100,000 empty entries", 100'000, 0, 7}, false);
  if (empty.pkzip.ok && one.pkzip.ok) {
    const double perEntry = (empty.pkzip.cpuMillis - one.pkzip.cpuMillis) * 1000.0 / 100'000;
    const double zipPerEntry = (empty.zip.cpuMillis - one.zip.cpuMillis) * 1000.0 / 100'000;
    line("cost per entry, CPU (us)", "<= 0.3", perEntry, zipPerEntry, perEntry <= 0.3, "%.3f");
  }
  largeFileRows(work);
  if (many.pkzip.ok) {
    const double limitMb = 4 + 200.0 * 100'000 / 1e6;
    line("peak memory at 100,000 entries (MB)", "<= " + number(limitMb, "%.0f"), many.pkzip.peakKb / 1024.0,
         many.zip.peakKb / 1024.0, many.pkzip.peakKb / 1024.0 <= limitMb);
  }

  const ReflinkMount xfs(work / "xfs.img", work / "xfs");
  if (!xfs.mounted()) {
    std::printf("reflink figures not measured: %s\n", xfs.why().c_str());
    return 0;
  }
  durableRow("XFS reflink, 1 entry", measure(xfs.path(), small, true), 0.95);
  durableRow("XFS reflink, 10 MB / 100 entries", measure(xfs.path(), cases[0], true), 0.95);
  timeRow("XFS reflink, 1 GB / 10,000 entries", measure(xfs.path(), cases[2], true), 1.0, 25.0);
  timeRow("XFS reflink, 62 MB / 100,000 entries", measure(xfs.path(), cases[3], true), 1.0, 30.0);
  return 0;
}

}  // namespace
}  // namespace okq::bench

// pkzip_bench [DIR [large-file]]: every figure, or only the 500 MB FILE's.
int main(int argc, char** argv) {
  const std::filesystem::path work = argc > 1 ? argv[1] : "bench-pkzip";
  if (argc > 2 && std::string(argv[2]) == "large-file") {
    std::filesystem::create_directories(work);
    okq::bench::heading();
    okq::bench::largeFileRows(work);
    return 0;
  }
  return okq::bench::benchmark(work);
}
