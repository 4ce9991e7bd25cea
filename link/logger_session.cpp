#include "link/logger_session.h"

#include <utility>

namespace velmar {

namespace {
bool asksForAnswer(const Bytes& command) {
  return command == command::ReadFlash || command == command::ReadRam || command == command::Measure;
}
}  // namespace

LoggerSession::Queued LoggerSession::queue(const Bytes& command) {
  if (!stopOwed_) {
    // Clicked again while it waits for a dump's tail to pause: it is logged when it goes out.
    if (command == queued_ && queuedLogsOnWrite_) return Queued::Held;
    if (command != queued_) {
      // A second "F" while the first waits for a quiet line does not start the wait again.
      queuedAtMs_ = -1;
      quietingStopAtMs_ = -1;
      queuedLogsOnWrite_ = false;
    }
    queued_ = command;
    return Queued::Queued;
  }
  // A read-out runs, or is stored and owes its stop: then even a new "F" waits for that.
  if (command == command::ReadFlash && readOutAwaited_) return Queued::Refused;
  if (command == command::StopTraffic) {
    queued_ = command;
    queuedLogsOnWrite_ = false;
    return readOutAwaited_ ? Queued::EndsReadOut : Queued::Queued;
  }
  held_ = command;
  if (!readOutLate()) return Queued::Held;
  // Nothing came of the "F" in all this time: the read-out ends, and the
  // stop goes first, so that a logger that begins after all is stopped.
  queued_ = command::StopTraffic;
  queuedLogsOnWrite_ = true;
  return Queued::EndsReadOut;
}

void LoggerSession::noteLine(const Line& line) {
  if (readOutAwaited_ && (line.bytesArriving || line.blockCompleted)) readOutBegun_ = true;
}

std::optional<LoggerSession::Written> LoggerSession::writeQueued(const Line& line) {
  noteLine(line);
  if (queued_.empty()) return std::nullopt;
  const bool readOut = queued_ == command::ReadFlash && line.connected;
  if (!line.connected || (!readOut && !queuedAfterReadOut_)) return write(line);
  if (line.blockCompleted) return std::nullopt;  // it is dispatched under its own command first
  const qint64 quietNeeded = readOut ? timing_.quietBeforeReadOutMs : timing_.quietAfterHeldMs;
  if (!line.bytesArriving && line.quietForMs >= quietNeeded) return write(line);

  if (queuedAtMs_ < 0) queuedAtMs_ = line.nowMs;
  const bool waitedLongEnough = line.nowMs - queuedAtMs_ >= timing_.quietLineWaitMs;
  // A command after a read-out goes all the same: only "F" must not mix with a dump.
  if (!readOut) return waitedLongEnough ? std::optional(write(line)) : std::nullopt;
  if (!waitedLongEnough) return std::nullopt;
  if (quietingStopAtMs_ < 0) {
    // Still arriving: a dump that nobody stopped. The stop goes out, "F" waits.
    quietingStopAtMs_ = line.nowMs;
    lastWritten_ = command::StopTraffic;
    answerAwaited_ = false;
    return Written{command::StopTraffic, false, false, true, false};
  }
  if (line.nowMs - quietingStopAtMs_ < timing_.quietAfterStopMs) return std::nullopt;
  Written refused{std::exchange(queued_, Bytes()), false, false, false, true};
  queuedAtMs_ = quietingStopAtMs_ = -1;
  queuedLogsOnWrite_ = false;
  return refused;
}

LoggerSession::Written LoggerSession::write(const Line& line) {
  Written written{std::exchange(queued_, Bytes()), !line.connected, false, queuedLogsOnWrite_, false};
  written.startsReadOut = written.command == command::ReadFlash && line.connected;
  queuedAtMs_ = quietingStopAtMs_ = -1;
  queuedLogsOnWrite_ = queuedAfterReadOut_ = false;
  lastWritten_ = written.command;
  answerAwaited_ = !written.dropped && asksForAnswer(lastWritten_);
  writtenAtMs_ = line.nowMs;
  if (written.command == command::ReadFlash) {
    // An "F" dropped because the logger is unplugged asks for nothing.
    readOutAwaited_ = written.startsReadOut;
    readOutBegun_ = late_ = false;
    stopOwed_ = written.startsReadOut;
  }
  if (written.command == command::StopTraffic && !written.dropped && stopOwed_) {
    stopOwed_ = false;
    // What was clicked during the read-out goes now, once its tail has paused.
    if (!held_.empty()) {
      queued_ = std::exchange(held_, Bytes());
      queuedLogsOnWrite_ = queuedAfterReadOut_ = true;
    }
  }
  return written;
}

LoggerSession::Answer LoggerSession::answer(const Line& line) {
  if (!line.blockCompleted) return Answer::None;
  answerAwaited_ = false;
  // The first block after the "F" is its answer, however late and whatever
  // went out since (the stop that ended it); later ones are the logger's own doing.
  if (std::exchange(readOutAwaited_, false)) return Answer::ReadOut;
  if (lastWritten_ == command::ReadRam) return Answer::RamImage;
  if (lastWritten_ == command::Measure) return Answer::Measurement;
  return Answer::Acknowledged;
}

std::optional<Bytes> LoggerSession::unanswered(const Line& line) {
  noteLine(line);
  if (!answerAwaited_) return std::nullopt;
  if (line.bytesArriving || line.blockCompleted) {
    answerAwaited_ = false;  // it began
    return std::nullopt;
  }
  if (line.nowMs - writtenAtMs_ <= timing_.answerTimeoutMs) return std::nullopt;
  answerAwaited_ = false;
  if (lastWritten_ == command::ReadFlash) late_ = true;
  return lastWritten_;
}

void LoggerSession::endLateReadOut() {
  queued_ = command::StopTraffic;
  queuedLogsOnWrite_ = true;
}

std::optional<Bytes> LoggerSession::dropHeld(const Bytes& command) {
  if (held_ != command) return std::nullopt;
  return std::exchange(held_, Bytes());
}

bool LoggerSession::replaceQueued(const Bytes& command, const Bytes& by) {
  if (queued_ == command) {
    queued_ = by;
    return true;
  }
  if (held_ == command) {
    held_ = by;
    return true;
  }
  return false;
}

void LoggerSession::nothingCameOfReadOut() {
  readOutAwaited_ = false;
  answerAwaited_ = false;
}

void LoggerSession::stopWritten() {
  stopOwed_ = false;
  lastWritten_ = command::StopTraffic;
  queued_.clear();
  held_.clear();
}

std::optional<Bytes> LoggerSession::lineLost() {
  // The logger may go on sending into nothing: the stop goes first when it is back.
  stopAfterReconnect_ = stopOwed_ || stopAfterReconnect_;
  readOutAwaited_ = readOutBegun_ = late_ = false;
  answerAwaited_ = false;
  stopOwed_ = false;
  // A command held for a read-out that the unplug ended is not kept for later.
  if (held_.empty()) return std::nullopt;
  return std::exchange(held_, Bytes());
}

void LoggerSession::forgetAnswers() {
  readOutAwaited_ = readOutBegun_ = late_ = false;
  answerAwaited_ = false;
  stopOwed_ = std::exchange(stopAfterReconnect_, false);
  if (!stopOwed_) return;
  // A dump cut by the unplug may still be coming: stopped before anything else.
  if (!queued_.empty() && queued_ != command::StopTraffic) held_ = queued_;
  queued_ = command::StopTraffic;
  queuedLogsOnWrite_ = true;
  queuedAtMs_ = quietingStopAtMs_ = -1;
}

}  // namespace velmar
