#include "link/logger_session.h"

#include <utility>

namespace velmar {

void LoggerSession::beginTick(const SerialPort::ReadStatus& read, const SerialPort::QueueCounts& queues) {
  tick_ = {};
  tick_.completed = read.completed && read.count > 0;
  // A block completed before this tick's write answers what was written before.
  tick_.readOutDue = readOutTicksLeft_ > 0;
  tick_.bytesComing = queues.input > 0;
}

std::optional<LoggerSession::Written> LoggerSession::writeQueued() {
  if (queued_.empty()) {
    // An "F" whose answer never begins is forgotten.
    if (readOutTicksLeft_ > 0 && !tick_.bytesComing && !tick_.completed) --readOutTicksLeft_;
    return std::nullopt;
  }
  const bool connected = port_.isOpen();
  // An "F" dropped because the logger is unplugged asks for nothing.
  tick_.askedForReadOut = queued_ == command::ReadFlash && connected;
  readOutTicksLeft_ = tick_.askedForReadOut ? ReadOutAnswerTicks : 0;
  port_.write(queued_.data(), qint64(queued_.size()));
  lastWritten_ = std::exchange(queued_, Bytes());
  return Written{lastWritten_, !connected};
}

LoggerSession::Answer LoggerSession::answer() {
  if (!tick_.completed) return Answer::None;
  if (tick_.readOutDue) {
    if (!tick_.askedForReadOut) readOutTicksLeft_ = 0;  // the first block after the "F" was its answer
    if (lastWrittenIs(command::ReadFlash)) return Answer::ReadOut;
  }
  if (lastWrittenIs(command::ReadRam)) return Answer::RamImage;
  return Answer::Acknowledged;
}

}  // namespace velmar
