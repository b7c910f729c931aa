#include "console/stderr_tail.hh"

#include "plain_text/utf8.hh"

namespace okq {
namespace {

bool blank(const std::string& line) { return line.find_first_not_of(" \t") == std::string::npos; }

}  // namespace

void StderrTail::push(std::string_view bytes) {
  std::string text;
  shown_.push(bytes, text);
  take(text);
}

void StderrTail::take(std::string_view text) {
  for (const char c : text) {
    if (c == '\n') {
      endLine();
    } else if (c == '\r') {
      continue;
    } else if (current_.size() < kKeptLineBytes) {
      current_ += c;
    } else {
      // Set only by a byte past the limit, so a line of exactly 200 bytes gets no mark.
      currentCut_ = true;
    }
  }
}

void StderrTail::endLine() {
  if (!blank(current_)) {
    if (currentCut_) {
      // Cut inside a character, the line loses that character's start too
      // (the line is shown text: nothing else in it is not UTF-8).
      current_.resize(cutCharacterStart(current_));
      current_ += kCutMark;
    }
    lines_.push_back(std::move(current_));
    if (lines_.size() > kKeptLines) lines_.pop_front();
  }
  current_.clear();
  currentCut_ = false;
}

std::vector<std::string> StderrTail::lines() const {
  // Finishing works on a copy, so a later push can still continue the unfinished line.
  StderrTail copy = *this;
  std::string unfinished;
  copy.shown_.finish(unfinished);
  copy.take(unfinished);
  if (!copy.current_.empty()) copy.endLine();
  return {copy.lines_.begin(), copy.lines_.end()};
}

}  // namespace okq
