// The two scripted runs of the benchmark, okquill's typical run and the peer's input box, and the figures
// each yields. A figure a run could not take stays empty, and the run says why.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bench/measure.hh"

namespace okq::bench {

struct RunFigures {
  std::optional<CpuFigures> promptWait;     // the archive name prompt, or the peer's input box
  std::optional<CpuFigures> editorWait;     // the description editor between keys
  std::optional<CpuFigures> closingTyping;  // the closing message being typed
  std::optional<CpuFigures> finalWait;      // the closing screen's last wait
  std::optional<CpuFigures> reportWait;     // the fatal report's key wait, from a run of its own
  std::optional<double> firstFrameMillis;
  KeyLatencies keys;
  uint64_t bytesWritten = 0;  // to the terminal, start to exit
  uint64_t timedKeyBytes = 0;  // of which the echoes of the timed keys, which a typical run has not
  std::vector<StageOutput> stages;
  size_t largestRead = 0;
  uint64_t reads = 0;
  std::optional<int64_t> peakResidentKb;
  int exitCode = -1;
  std::string failure;  // empty when the run went as scripted
};

struct OkquillSetup {
  std::string binary;        // build/okquill
  std::string archiverPath;  // the PATH that finds build/PKZIP first
  std::vector<std::string> env = {};  // more of the environment (NAME=value), e.g. a sound driver
};

RunFigures runOkquill(const OkquillSetup& setup);
// A run that ends in the fatal report, for the report's key wait; failure says why when it went wrong.
std::optional<CpuFigures> runOkquillReport(const OkquillSetup& setup, std::string& failure);

// The start on TERM=xterm, whose terminfo has 8 colours, so that the program asks the terminal before its
// first frame: the median of `starts` starts to the first frame, with a terminal that answers as libvterm does
// (the device attributes only) and with one that answers nothing, which is waited for until the timeout.
struct AskedStartFigures {
  std::optional<double> answeringMillis;
  std::optional<double> silentMillis;
  std::string failure;
};
AskedStartFigures measureAskedStarts(const OkquillSetup& setup, int starts);

// The peer: dialog --inputbox, left idle, then typed into as the editor is. Empty figures and a failure
// when dialog is not installed.
RunFigures runDialog();

// One run of the banner's nine tones through the audio output, on SDL's disk driver.
struct BannerGap {
  int beforeTone = 0;  // 1 to 9
  double millis = 0;
};
struct BannerPass {
  double firstToneDelayMillis = -1;  // from play() to the audio callback taking the tone
  std::vector<BannerGap> gaps;       // silence between tones, which should follow back to back
  double soundMillis = 0;            // of 9 ticks, 494.5 ms
  bool ok = false;
};
struct SoundFigures {
  std::vector<BannerPass> atStart;     // on an output just made: the device opened at the start
  std::vector<BannerPass> afterClose;  // once it has closed again: opened when the first tone is queued
  std::string failure;
};
// Plays the banner `passes` times each way, the driver's file in the scratch directory.
SoundFigures measureSound(const std::string& scratchDirectory, int passes);

// The idle windows of both runs; long enough that the 10 ms steps of /proc/PID/stat come to at most
// 0.0025 CPU seconds per second.
inline constexpr std::chrono::milliseconds kIdleWindow{4000};
inline constexpr size_t kLatencyKeys = 500;

}  // namespace okq::bench
