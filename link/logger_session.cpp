#include "link/logger_session.h"

#include <utility>

namespace velmar {

namespace {
bool asksForAnswer(const Bytes& command) {
  return command == command::ReadFlash || command == command::ReadRam || command == command::Measure;
}
}  // namespace

void LoggerSession::queue(const Bytes& command) {
  // A second "F" while the first waits for a quiet line does not start the wait again.
  if (command != queued_) queuedAtMs_ = -1;
  queued_ = command;
}

std::optional<LoggerSession::Written> LoggerSession::writeQueued(const Line& line) {
  if (queued_.empty()) return std::nullopt;
  const bool readOut = queued_ == command::ReadFlash && line.connected;
  if (readOut && line.blockCompleted) return std::nullopt;  // it is dispatched under its own command first
  if (readOut && line.bytesArriving) {
    if (queuedAtMs_ < 0) queuedAtMs_ = line.nowMs;
    // Beyond the wait, the line is emptied when "F" goes out.
    if (line.nowMs - queuedAtMs_ < timing_.quietLineWaitMs) return std::nullopt;
  }
  lastWritten_ = std::exchange(queued_, Bytes());
  const bool dropped = !line.connected;
  // An "F" dropped because the logger is unplugged asks for nothing.
  readOutAwaited_ = readOut;
  answerAwaited_ = !dropped && asksForAnswer(lastWritten_);
  writtenAtMs_ = line.nowMs;
  if (readOut) stopOwed_ = true;
  if (lastWritten_ == command::StopTraffic && !dropped) stopOwed_ = false;
  return Written{lastWritten_, dropped, readOut};
}

LoggerSession::Answer LoggerSession::answer(const Line& line) {
  if (!line.blockCompleted) return Answer::None;
  answerAwaited_ = false;
  if (lastWritten_ == command::ReadFlash) {
    // Only the first block after the "F" is its answer; later ones are the
    // logger's own doing.
    return std::exchange(readOutAwaited_, false) ? Answer::ReadOut : Answer::Acknowledged;
  }
  if (lastWritten_ == command::ReadRam) return Answer::RamImage;
  if (lastWritten_ == command::Measure) return Answer::Measurement;
  return Answer::Acknowledged;
}

std::optional<Bytes> LoggerSession::unanswered(const Line& line) {
  if (!answerAwaited_) return std::nullopt;
  if (line.bytesArriving || line.blockCompleted) {
    answerAwaited_ = false;  // it began
    return std::nullopt;
  }
  if (line.nowMs - writtenAtMs_ <= timing_.answerTimeoutMs) return std::nullopt;
  answerAwaited_ = false;
  readOutAwaited_ = false;  // whatever comes later is no read-out
  return lastWritten_;
}

void LoggerSession::forgetAnswers() {
  readOutAwaited_ = false;
  answerAwaited_ = false;
  stopOwed_ = false;
}

}  // namespace velmar
