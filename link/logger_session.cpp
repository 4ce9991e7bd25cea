#include "link/logger_session.h"

#include <utility>

namespace velmar {

namespace {
bool asksForAnswer(const Bytes& command) {
  return command == command::ReadFlash || command == command::ReadRam || command == command::Measure;
}
}  // namespace

LoggerSession::Queued LoggerSession::queue(const Bytes& command) {
  // A confirmed erase that waits is not replaced. Only the stop passes: it
  // ends the read-out the erase waits for, which then is not whole.
  if (command != command::EraseFlash && eraseWaiting() &&
      !(command == command::StopTraffic && held_ == command::EraseFlash)) {
    notSent(command, EraseWaitingReason);
    return Queued::Refused;
  }
  if (!stopOwed_) {
    // Clicked again while it waits (for a quiet line, or a dump's tail to pause).
    if (command == queued_) return queuedAfterReadOut_ ? Queued::Held : Queued::Queued;
    if (command == command::EraseFlash && queued_ == command::ReadFlash) {
      held_ = command;  // after the read-out, and only if it is stored whole
      return Queued::Held;
    }
    if (!queued_.empty()) {
      notSent(queued_, ReplacedReason, command);
      if (queued_ == command::ReadFlash) dropHeldErase(NoReadOutReason);
    }
    queued_ = command;
    queuedAtMs_ = quietingStopAtMs_ = -1;
    queuedAfterReadOut_ = false;
    return Queued::Queued;
  }
  // A read-out runs, or is stored and owes its stop: then even a new "F" waits for that.
  if (command == command::ReadFlash && readOutAwaited_) {
    notSent(command, ReadOutRunningReason);
    return Queued::Refused;
  }
  if (command == command::StopTraffic) {
    queued_ = command;
    return readOutAwaited_ ? Queued::EndsReadOut : Queued::Queued;
  }
  if (!held_.empty() && held_ != command) notSent(held_, ReplacedReason, command);
  held_ = command;
  if (!readOutLate()) return Queued::Held;
  // Nothing came of the "F" in all this time: the read-out ends, and the
  // stop goes first, so that a logger that begins after all is stopped.
  queued_ = command::StopTraffic;
  return Queued::EndsReadOut;
}

void LoggerSession::notSent(Bytes command, std::string reason, Bytes replacedBy) {
  notSent_.push_back({std::move(command), std::move(reason), std::move(replacedBy)});
}

void LoggerSession::dropHeldErase(const char* reason) {
  if (held_ == command::EraseFlash) notSent(std::exchange(held_, Bytes()), reason);
}

void LoggerSession::noteLine(const Line& line) {
  if (readOutAwaited_ && (line.bytesArriving || line.blockCompleted)) readOutBegun_ = true;
}

std::optional<LoggerSession::Written> LoggerSession::writeQueued(const Line& line) {
  noteLine(line);
  if (queued_.empty()) return std::nullopt;
  const bool readOut = queued_ == command::ReadFlash && line.connected;
  // The stop is what ends a dump: it never waits for one.
  const bool waitsForTail = line.tailDropped && queued_ != command::StopTraffic;
  if (!line.connected || (!readOut && !queuedAfterReadOut_ && !waitsForTail)) return write(line);
  // A completed block is dispatched under its own command first.
  const qint64 quietNeeded = readOut ? timing_.quietBeforeReadOutMs : timing_.quietAfterHeldMs;
  if (!line.blockCompleted && !line.bytesArriving && !waitsForTail && line.quietForMs >= quietNeeded)
    return write(line);

  if (queuedAtMs_ < 0) queuedAtMs_ = line.nowMs;
  const qint64 waitedMs = line.nowMs - queuedAtMs_;
  if (waitedMs < timing_.quietLineWaitMs) return std::nullopt;
  if (!readOut) {
    // A command after a read-out goes all the same: only "F" must not mix
    // with a dump. But not at a tick whose block it would be taken to answer.
    if (!line.blockCompleted) return write(line);
    if (waitedMs >= timing_.quietLineWaitMs + timing_.quietAfterStopMs) refuseQueued();
    return std::nullopt;
  }
  if (quietingStopAtMs_ < 0) {
    // Still arriving: a dump that nobody stopped. The stop goes out, "F" waits.
    quietingStopAtMs_ = line.nowMs;
    lastWritten_ = command::StopTraffic;
    answerAwaited_ = false;
    return Written{command::StopTraffic, false, false};
  }
  if (line.nowMs - quietingStopAtMs_ >= timing_.quietAfterStopMs) refuseQueued();
  return std::nullopt;
}

void LoggerSession::refuseQueued() {
  const Bytes refused = std::exchange(queued_, Bytes());
  queuedAtMs_ = quietingStopAtMs_ = -1;
  queuedAfterReadOut_ = false;
  notSent(refused, LineNeverQuietReason);
  if (refused == command::ReadFlash) dropHeldErase(NoReadOutReason);
}

namespace {
const char* eraseRefusedFor(LoggerSession::ReadOutKept kept) {
  switch (kept) {
    case LoggerSession::ReadOutKept::Incomplete: return IncompleteReadOutReason;
    case LoggerSession::ReadOutKept::NotStored: return ReadOutNotKeptReason;
    case LoggerSession::ReadOutKept::Nothing:
    case LoggerSession::ReadOutKept::Whole: break;
  }
  return NoReadOutReason;
}
}  // namespace

LoggerSession::Written LoggerSession::write(const Line& line) {
  Written written{std::exchange(queued_, Bytes()), !line.connected, false};
  written.startsReadOut = written.command == command::ReadFlash && line.connected;
  queuedAtMs_ = quietingStopAtMs_ = -1;
  queuedAfterReadOut_ = false;
  lastWritten_ = written.command;
  answerAwaited_ = !written.dropped && asksForAnswer(lastWritten_);
  writtenAtMs_ = line.nowMs;
  if (written.command == command::ReadFlash) {
    // An "F" dropped because the logger is unplugged asks for nothing.
    readOutAwaited_ = written.startsReadOut;
    readOutBegun_ = late_ = false;
    stopOwed_ = written.startsReadOut;
    readOutKept_ = ReadOutKept::Nothing;
    if (!written.startsReadOut) dropHeldErase(NoReadOutReason);
  }
  if (written.command == command::StopTraffic && !written.dropped && stopOwed_) {
    stopOwed_ = false;
    if (readOutKept_ != ReadOutKept::Whole) dropHeldErase(eraseRefusedFor(readOutKept_));
    // What was clicked during the read-out goes now, once its tail has paused.
    if (!held_.empty()) {
      queued_ = std::exchange(held_, Bytes());
      queuedAfterReadOut_ = true;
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

void LoggerSession::endLateReadOut() { queued_ = command::StopTraffic; }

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
  if (queued_ == command::StopTraffic) queued_.clear();
}

void LoggerSession::lineLost() {
  // The logger may go on sending into nothing: the stop goes first when it is back.
  stopAfterReconnect_ = stopOwed_ || stopAfterReconnect_;
  readOutAwaited_ = readOutBegun_ = late_ = false;
  answerAwaited_ = false;
  stopOwed_ = false;
  // A command held for a read-out that the unplug ended is not kept for later.
  if (!held_.empty()) notSent(std::exchange(held_, Bytes()), ReadOutCutReason);
}

void LoggerSession::forgetAnswers() {
  readOutAwaited_ = readOutBegun_ = late_ = false;
  answerAwaited_ = false;
  stopOwed_ = std::exchange(stopAfterReconnect_, false);
  if (!stopOwed_) return;
  // A dump cut by the unplug may still be coming: stopped before anything
  // else. An erase held for a read-out that never went out is not sent.
  dropHeldErase(NoReadOutReason);
  if (!queued_.empty() && queued_ != command::StopTraffic) held_ = queued_;
  queued_ = command::StopTraffic;
  queuedAtMs_ = quietingStopAtMs_ = -1;
}

void LoggerSession::dropWaiting(const char* reason) {
  // The stop a read-out owes still goes out, on the way.
  if (!queued_.empty() && !(queued_ == command::StopTraffic && stopOwed_))
    notSent(std::exchange(queued_, Bytes()), reason);
  if (!held_.empty()) notSent(std::exchange(held_, Bytes()), reason);
  queuedAfterReadOut_ = false;
  queuedAtMs_ = quietingStopAtMs_ = -1;
}

void LoggerSession::portChanging() {
  dropWaiting(PortSwitchedReason);
  stopAfterReconnect_ = false;
}

}  // namespace velmar
