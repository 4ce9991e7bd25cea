#pragma once
// Which block means what. The logger answers without framing, so a block
// of bytes is read by the command last written: the answer to "F" is a
// read-out, to "R" a RAM image; anything else is only acknowledged. Only one
// command waits at a time and it reaches the port at the next tick. The
// window and velmar-cli both drive this, once per 100 ms tick:
//
//   beginTick(port.pollRead(), port.queueCounts())
//   writeQueued()          the waiting command, if any
//   answer()               what a block completed at this tick is
//   port.startRead()       after a completed block has been dealt with
//
// A block is a read-out only if it is the first one completed after an "F"
// went out on the current connection, and only if the answer began within
// 3 s (velmar-cli waits as long as its documented time-out): whatever the logger sends later while "F" still stands
// (bytes of its own accord, the rest of a dump split by a pause) must never replace a read-out.

#include <QElapsedTimer>

#include <optional>

#include "link/protocol.h"
#include "link/serial_port.h"

namespace velmar {

class LoggerSession {
 public:
  enum class Answer { None, ReadOut, RamImage, Acknowledged };
  static constexpr int DefaultAnswerTimeoutMs = 3000;  // the logger answers at once

  explicit LoggerSession(SerialPort& port, int answerTimeoutMs = DefaultAnswerTimeoutMs)
      : port_(port), answerTimeoutMs_(answerTimeoutMs) {}

  // Only one command waits: a second before the next tick replaces the first.
  void queue(const Bytes& command) { queued_ = command; }
  bool commandWaiting() const { return !queued_.empty(); }
  bool lastWrittenIs(const Bytes& command) const { return lastWritten_ == command; }

  void beginTick(const SerialPort::ReadStatus& read, const SerialPort::QueueCounts& queues);

  struct Written {
    Bytes command;
    bool dropped;  // the logger is unplugged: nothing went out
  };
  std::optional<Written> writeQueued();

  // What the block completed at this tick is; None when none completed.
  // Interpreted under the command written at this tick, if one was.
  Answer answer();

  // The port was reopened after an unplug: an "F" sent before is not answered now.
  void forgetReadOut() { readOutAwaited_ = false; }

 private:
  SerialPort& port_;
  const int answerTimeoutMs_;
  Bytes queued_;
  Bytes lastWritten_;
  bool readOutAwaited_ = false;  // an "F" went out and its answer may still come
  bool answerBegan_ = false;
  QElapsedTimer sinceReadOutAsked_;
  struct {
    bool completed = false;
    bool readOutDue = false;  // before this tick's write
    bool askedForReadOut = false;
    bool bytesComing = false;
  } tick_;
};

}  // namespace velmar
