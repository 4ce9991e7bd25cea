#include "link/logger_session.h"

#include <utility>

namespace velmar {

void LoggerSession::beginTick(const SerialPort::ReadStatus& read, const SerialPort::QueueCounts& queues) {
  tick_ = {};
  tick_.completed = read.completed && read.count > 0;
  // A block completed before this tick's write answers what was written before.
  tick_.readOutDue = readOutAwaited_;
  tick_.bytesComing = queues.input > 0;
  if (readOutAwaited_ && !answerBegan_) {
    if (tick_.bytesComing || tick_.completed)
      answerBegan_ = true;
    else if (sinceReadOutAsked_.elapsed() > answerTimeoutMs_)
      readOutAwaited_ = false;  // an "F" whose answer never begins is forgotten
  }
}

std::optional<LoggerSession::Written> LoggerSession::writeQueued() {
  if (queued_.empty()) return std::nullopt;
  const bool connected = port_.isOpen();
  // An "F" dropped because the logger is unplugged asks for nothing.
  tick_.askedForReadOut = queued_ == command::ReadFlash && connected;
  readOutAwaited_ = tick_.askedForReadOut;
  answerBegan_ = false;
  sinceReadOutAsked_.start();
  port_.write(queued_.data(), qint64(queued_.size()));
  lastWritten_ = std::exchange(queued_, Bytes());
  return Written{lastWritten_, !connected};
}

LoggerSession::Answer LoggerSession::answer() {
  if (!tick_.completed) return Answer::None;
  if (tick_.readOutDue) {
    if (!tick_.askedForReadOut) readOutAwaited_ = false;  // the first block after the "F" was its answer
    if (lastWrittenIs(command::ReadFlash)) return Answer::ReadOut;
  }
  if (lastWrittenIs(command::ReadRam)) return Answer::RamImage;
  return Answer::Acknowledged;
}

}  // namespace velmar
