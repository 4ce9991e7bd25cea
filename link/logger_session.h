#pragma once
// Which block means what, and when a command may go out. The logger answers
// without framing, so a block of bytes is read by the command last written:
// the answer to "F" is a read-out, to "R" a RAM image, to "M" a measurement;
// anything else is only acknowledged. Only one command waits at a time and
// it goes out at the next tick.
//
// Pure: what the line is doing and the time go in, decisions come out. The
// logger link (logger_link.h) does the I/O, once per tick:
//
//   writeQueued(line)      the waiting command, if it may go out now
//   answer(line)           what the block completed at this tick is
//   unanswered(line)       a command whose answer never began
//
// "F" goes out only on a quiet line: while an answer is still arriving, or
// a block has completed and is still to be dispatched under its own command,
// it waits (at most quietLineWaitMs). A block is a read-out only if it is
// the one read after that "F" went out on the current connection.

#include <QtGlobal>

#include <optional>

#include "link/protocol.h"

namespace velmar {

struct SessionTiming {
  int answerTimeoutMs = 5000;  // the logger answers at once; later, nothing is coming
  int quietLineWaitMs = 2000;  // how long "F" waits for an answer still arriving
};

class LoggerSession {
 public:
  enum class Answer { None, ReadOut, RamImage, Measurement, Acknowledged };
  using Timing = SessionTiming;

  // What the line is doing at this tick.
  struct Line {
    bool connected = false;
    bool blockCompleted = false;  // a read completed with bytes and is not yet dispatched
    bool bytesArriving = false;   // received bytes not yet handed over by a completed read
    qint64 nowMs = 0;
  };

  explicit LoggerSession(Timing timing = {}) : timing_(timing) {}

  // Only one command waits: a second before the next tick replaces the first.
  void queue(const Bytes& command);
  bool commandWaiting() const { return !queued_.empty(); }
  const Bytes& queued() const { return queued_; }
  const Bytes& lastWritten() const { return lastWritten_; }
  bool lastWrittenIs(const Bytes& command) const { return lastWritten_ == command; }

  struct Written {
    Bytes command;
    bool dropped;        // the logger is unplugged: nothing goes out
    bool startsReadOut;  // the line is to be emptied and read as the answer to "F"
  };
  // The waiting command, if it goes out at this tick.
  std::optional<Written> writeQueued(const Line& line);

  // What the block completed at this tick is, under the command written
  // last (at this tick, if one was); None when none completed.
  Answer answer(const Line& line);

  // A command that asks for an answer and got none within the time-out; said once.
  std::optional<Bytes> unanswered(const Line& line);

  // An "F" went out and its answer has not been dispatched yet.
  bool readOutUnderWay() const { return readOutAwaited_; }
  // A command that asks for an answer went out and nothing has come yet.
  bool answerAwaited() const { return answerAwaited_; }
  // An "F" went out and no stop has gone out after it: the logger may be sending.
  bool stopOwed() const { return stopOwed_; }
  void stopWritten() { stopOwed_ = false; }

  // The port was reopened after an unplug: nothing written before is answered now.
  void forgetAnswers();

 private:
  const Timing timing_;
  Bytes queued_;
  qint64 queuedAtMs_ = -1;  // when a waiting "F" first found the line busy
  Bytes lastWritten_;
  bool readOutAwaited_ = false;
  bool answerAwaited_ = false;  // nothing has come yet since a command that asks for an answer
  qint64 writtenAtMs_ = 0;
  bool stopOwed_ = false;
};

}  // namespace velmar
