#include "console/child_end.hh"

namespace okq {
namespace {

std::string wordsFor(const EndReading& reading, int signal) {
  return reading.signalWords != nullptr ? reading.signalWords(signal) : std::string();
}

}  // namespace

ChildEnd describeEnd(const ChildResult& result, const EndReading& reading) {
  ChildEnd end;
  end.stderrTail = result.stderrTail;
  if (result.interruptedBy != 0) {
    end.interruptedBy = namedSignal(result.interruptedBy, wordsFor(reading, result.interruptedBy));
    end.interruptedStatus = kRunSignalStatusBase + result.interruptedBy;
  }
  int endedBy = 0;
  if (result.outcome != ChildResult::Outcome::Exited) {
    endedBy = result.status;
  } else if (reading.notFoundStatus >= 0 && result.status == reading.notFoundStatus) {
    end.kind = ChildEnd::Kind::NotFound;
  } else if (reading.signalStatusBase >= 0 && result.status > reading.signalStatusBase) {
    endedBy = result.status - reading.signalStatusBase;
  } else {
    end.status = result.status;
  }
  if (endedBy != 0) {
    end.kind = ChildEnd::Kind::EndedBy;
    end.causeWords = wordsFor(reading, endedBy);
    end.cause = namedSignal(endedBy, end.causeWords);
  }
  return end;
}

}  // namespace okq
