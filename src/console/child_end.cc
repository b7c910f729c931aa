#include "console/child_end.hh"

#include <csignal>
#include <string_view>

namespace okq {
namespace {

// The signals that a key sends for the run, named by the key: Ctrl+C in a
// terminal and in a console alike. (A SIGINT sent from elsewhere reads the
// same; nothing tells the two apart.)
struct KeySignal {
  int signal;
  std::string_view key;
};
constexpr KeySignal kKeySignals[] = {
    {SIGINT, "Ctrl+C"},
};

std::string wordsFor(const EndReading& reading, int signal) {
  return reading.signalWords != nullptr ? reading.signalWords(signal) : std::string();
}

std::string interruptionName(const EndReading& reading, int signal) {
  if (signal == SIGINT && reading.breakKey != nullptr) return reading.breakKey();
  for (const KeySignal& row : kKeySignals) {
    if (row.signal == signal) return std::string(row.key);
  }
  return namedSignal(signal, wordsFor(reading, signal));
}

}  // namespace

ChildEnd describeEnd(const ChildResult& result, const EndReading& reading) {
  ChildEnd end;
  end.stderrTail = result.stderrTail;
  if (result.interruptedBy != 0) {
    end.interruptedBy = interruptionName(reading, result.interruptedBy);
    end.interruptedStatus = kRunSignalStatusBase + result.interruptedBy;
  }
  // The child is the command shell: a signal that ended it ended the shell
  // itself; the shell's status tells of the program it ran.
  int endedBy = 0;
  ChildEnd::Kind endedKind = ChildEnd::Kind::ShellEndedBy;
  if (result.outcome != ChildResult::Outcome::Exited) {
    endedBy = result.status;
  } else if (reading.notFoundStatus >= 0 && result.status == reading.notFoundStatus) {
    end.kind = ChildEnd::Kind::NotFound;
  } else if (reading.signalStatusBase >= 0 && result.status > reading.signalStatusBase) {
    endedKind = ChildEnd::Kind::EndedBy;
    endedBy = result.status - reading.signalStatusBase;
  } else {
    end.status = result.status;
  }
  if (endedBy != 0) {
    end.kind = endedKind;
    end.causeWords = wordsFor(reading, endedBy);
    end.endedByInterruption = endedBy == result.interruptedBy;
    end.cause = end.endedByInterruption ? end.interruptedBy : namedSignal(endedBy, end.causeWords);
  }
  return end;
}

}  // namespace okq
