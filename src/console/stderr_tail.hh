// The last few lines a child wrote to its standard error, kept in bounded
// memory however much it writes: at most kKeptLines lines, each cut to
// kKeptLineBytes. Used to say in the child's own words why it failed.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "plain_text/controls_shown.hh"

namespace okq {

class StderrTail {
 public:
  static constexpr size_t kKeptLines = 4;
  static constexpr size_t kKeptLineBytes = 200;
  // Put after a line that was cut.
  static constexpr std::string_view kCutMark = "...";

  // Takes bytes as they come; a line may arrive in any number of pieces.
  void push(std::string_view bytes);
  // The kept lines, oldest first, the unfinished last one included. Blank
  // lines are not kept, carriage returns are dropped and other control
  // characters show as '?' (plain_text/controls_shown.hh), so that a line
  // can be printed as text.
  std::vector<std::string> lines() const;

 private:
  void take(std::string_view text);  // shown already
  void endLine();

  ControlsShown shown_{ControlsShown::Keep::LineControls};
  std::deque<std::string> lines_;
  std::string current_;
  bool currentCut_ = false;
};

}  // namespace okq
