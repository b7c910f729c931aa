// The peer on the same harness: Debian's dialog showing an input box for the same question, pre-filled
// with the answer. It is left idle as the prompt is, then typed into with the keys the editor gets, and
// ended with Enter. Its figures are the ones a full-screen curses program of the same kind reaches.
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "bench/runs.hh"

namespace okq::bench {
namespace {

using e2e::PtySession;

const std::string kQuestion = "Path & Name of FILE to Modify [C:\\FILE\\FILENAME.ZIP]";
const std::string kAnswer = "tools.zip";

bool onPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string rest = path != nullptr ? path : "";
  for (size_t start = 0; start <= rest.size();) {
    size_t end = rest.find(':', start);
    if (end == std::string::npos) end = rest.size();
    const std::string candidate = rest.substr(start, end - start) + "/" + program;
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// The input box is complete when its question, its field with the answer and both buttons show.
bool inputBoxDrawn(const PtySession& s) {
  return s.screenContains(kQuestion) && s.screenContains(kAnswer) && s.screenContains("<Cancel>") &&
         s.screenContains("OK");
}

void expect(bool held, const std::string& what) {
  if (!held) throw std::runtime_error(what);
}

}  // namespace

RunFigures runDialog() {
  RunFigures figures;
  if (!onPath("dialog")) {
    figures.failure = "dialog is not installed (make bench installs it)";
    return figures;
  }
  PtySession s;
  OutputProbe probe(s);
  try {
    const Clock::time_point started = Clock::now();
    s.start({.argv = {"dialog", "--inputbox", kQuestion, "8", "64", kAnswer},
             .env = {"DIALOGRC", "DIALOGOPTS"},
             .rows = 25,
             .cols = 80});
    const auto firstFrame = timeUntilShown(s, probe, inputBoxDrawn, started, 5s);
    expect(firstFrame.has_value(), "the input box did not come");
    figures.firstFrameMillis = firstFrame->count() / 1000.0;

    drainUntil(s, Clock::now() + 200ms);
    figures.promptWait = idleWindow(s, kIdleWindow);
    figures.editorWait = figures.promptWait;

    std::vector<std::string> keys;
    for (size_t i = 0; i < kLatencyKeys; ++i) keys.push_back(i % 2 == 0 ? "x" : e2e::kKeyBackspace);
    const std::string typed = kAnswer + "x";
    figures.keys = keyLatencies(s, probe, keys, [&](size_t i) -> std::function<bool(const PtySession&)> {
      if (i % 2 == 0) return [&](const PtySession& p) { return p.screenContains(typed); };
      return [&](const PtySession& p) { return !p.screenContains(typed) && p.screenContains(kAnswer); };
    });
    figures.peakResidentKb = peakResidentKb(s.pid());

    s.type(e2e::kKeyEnter);
    const e2e::ExitStatus status = s.waitExit(5s);
    expect(status.ended, "dialog did not end at Enter");
    figures.exitCode = status.code;
  } catch (const std::exception& error) {
    figures.failure = std::string(error.what()) + "\n" + s.screenText();
  }
  figures.bytesWritten = s.outputBytes();
  figures.largestRead = probe.largestRead();
  figures.reads = probe.reads();
  return figures;
}

}  // namespace okq::bench
