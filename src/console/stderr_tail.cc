/*
 * Decoded text builds up in current_ until a line feed, when endLine moves it into lines_ and
 * drops the oldest line beyond the limit.
 */
#include "console/stderr_tail.hh"

namespace okq {
namespace {

// A line cut inside a UTF-8 sequence loses the sequence's first bytes too.
void dropPartialCharacter(std::string& line) {
  size_t start = line.size();
  while (start > 0 && (static_cast<unsigned char>(line[start - 1]) & 0xC0) == 0x80) --start;
  if (start == 0) return;
  const auto lead = static_cast<unsigned char>(line[start - 1]);
  // With 199 ASCII bytes and then 0xE2 at the cut, one byte is there of three, so the line shrinks
  // to 199.
  const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (line.size() - (start - 1) < length) line.resize(start - 1);
}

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
      dropPartialCharacter(current_);
      current_ += kCutMark;
    }
    lines_.push_back(std::move(current_));
    if (lines_.size() > kKeptLines) lines_.pop_front();
  }
  // A moved-from string has no specified content, so it is emptied before the next line.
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
