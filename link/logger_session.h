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
// A read-out runs from its "F" to its stop, and nothing the user does breaks
// it: a command written meanwhile would change what the dump's bytes mean.
// So while it runs a second "F" is refused, "Datenverkehr Stoppen" ends it
// with what arrived, and any other command is held and goes out after the
// stop, once the tail of the dump has gone quiet. An "F" whose answer is
// late stays open: the answer is still the read-out whenever it begins; a
// command clicked while nothing has come ends it (the stop goes first).
//
// An erase destroys what has not been kept. One clicked while a read-out
// is pending (its "F" waiting or out, its stop not yet sent) goes out only
// if the front end reports the read-out stored whole; in every other case
// (no "F" went out, nothing came, the read-out was cut or not stored) it is
// not sent. And once confirmed, a waiting erase is not replaced: a later
// click is not sent instead.
//
// Every command that does not go out (replaced by a later click, refused,
// dropped) is told, with its reason, by takeNotSent(): the log records
// what went out and what did not, never a command merely clicked.
//
// Any command but the stop waits while the tail of a stopped dump still
// comes (at most quietLineWaitMs): its answer would begin with the
// logger's erased memory.
//
// "F" goes out only on a quiet line: while an answer is still arriving, or
// a block has completed and is still to be dispatched under its own command,
// it waits (at most quietLineWaitMs). A line still busy then is a dump that
// nobody stopped (a program killed mid read-out): the stop goes out, and
// "F" follows once the line has gone quiet, or is refused when it never does.

#include <QtGlobal>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "link/protocol.h"

namespace velmar {

// Why a command was not sent, as the log records it and the user is told.
inline constexpr char ReadOutRunningReason[] = "nicht gesendet: Auslesung läuft";
inline constexpr char LineNeverQuietReason[] = "nicht gesendet: die Leitung wird nicht ruhig";
inline constexpr char NoReadOutReason[] = "nicht gesendet: vom Logger kam keine Auslesung";
inline constexpr char IncompleteReadOutReason[] = "nicht gesendet: die Auslesung ist vielleicht unvollständig";
inline constexpr char ReadOutNotKeptReason[] = "nicht gesendet: die Auslesung wurde nicht gespeichert";
inline constexpr char EraseWaitingReason[] = "nicht gesendet: Flash löschen wartet";
inline constexpr char PortSwitchedReason[] = "nicht gesendet: Anschluss gewechselt";
inline constexpr char LeavingReason[] = "nicht gesendet: Programm beendet";
inline constexpr char UnpluggedReason[] = "nicht gesendet: Logger getrennt";
inline constexpr char ReadOutCutReason[] = "nicht gesendet: Logger während der Auslesung getrennt";
inline constexpr char ReplacedReason[] = "nicht gesendet: ersetzt durch ";  // followed by the later command

struct SessionTiming {
  int answerTimeoutMs = 5000;      // the logger answers at once; later, it is late
  int quietLineWaitMs = 2000;      // how long a command waits for an answer still arriving
  int quietBeforeReadOutMs = 150;  // "F" needs the line quiet this long: a dump shows a byte every few ms
  int quietAfterHeldMs = 100;      // a held command waits for the dump's tail to pause (a read interval)
  int quietAfterStopMs = 5000;     // after the stop sent to quiet a dump, "F" is refused past this
};

class LoggerSession {
 public:
  enum class Answer { None, ReadOut, RamImage, Measurement, Acknowledged };
  using Timing = SessionTiming;

  // What became of a command given while the session runs.
  enum class Queued {
    Queued,       // goes out at the next tick that allows it
    Held,         // waits for a read-out: it goes out after the stop, if at all
    Refused,      // never sent: a second "F" while a read-out runs, or anything while an erase waits
    EndsReadOut,  // the read-out ends now: with what arrived, or, if nothing did, by a stop before this command
  };

  // What a finished read-out came to, as the front end reports it: only a
  // whole one that was stored lets an erase held for it go out.
  enum class ReadOutKept { Nothing, Incomplete, NotStored, Whole };

  // A command that did not go out, and why (one of the reasons above; a
  // replaced one names the command that took its place in `replacedBy`).
  struct NotSent {
    Bytes command;
    std::string reason;
    Bytes replacedBy;
  };

  // What the line is doing at this tick.
  struct Line {
    bool connected = false;
    bool blockCompleted = false;  // a read completed with bytes and is not yet dispatched
    bool bytesArriving = false;   // received bytes not yet handed over by a completed read
    qint64 nowMs = 0;
    qint64 quietForMs = 1 << 30;  // since the last byte came, or the port opened
    bool tailDropped = false;     // the tail of a stopped dump still comes, and is dropped
  };

  explicit LoggerSession(Timing timing = {}) : timing_(timing) {}

  // Only one command waits: a second before the next tick replaces the
  // first, which is told as not sent; a waiting erase is not replaced.
  Queued queue(const Bytes& command);
  bool commandWaiting() const { return !queued_.empty() || !held_.empty(); }
  const Bytes& queued() const { return queued_; }
  const Bytes& lastWritten() const { return lastWritten_; }
  bool lastWrittenIs(const Bytes& command) const { return lastWritten_ == command; }

  struct Written {
    Bytes command;
    bool dropped = false;        // the logger is unplugged: nothing goes out
    bool startsReadOut = false;  // the line is to be emptied and read as the answer to "F"
  };
  // The waiting command, if it goes out at this tick.
  std::optional<Written> writeQueued(const Line& line);

  // What the block completed at this tick is, under the command written
  // last (at this tick, if one was); None when none completed.
  Answer answer(const Line& line);
  // What became of the read-out just dispatched.
  void readOutKept(ReadOutKept kept) { readOutKept_ = kept; }

  // A command that asks for an answer and got none within the time-out;
  // said once. A late "F" stays open: its answer is still the read-out.
  std::optional<Bytes> unanswered(const Line& line);

  // Commands that did not go out since the last call, in order.
  std::vector<NotSent> takeNotSent() { return std::exchange(notSent_, {}); }

  // An "F" went out and its answer has not been dispatched yet.
  bool readOutUnderWay() const { return readOutAwaited_; }
  // ... and no byte of it has come yet, past the time-out.
  bool readOutLate() const { return readOutAwaited_ && late_ && !readOutBegun_; }
  // A command that asks for an answer went out and nothing has come yet.
  bool answerAwaited() const { return answerAwaited_; }
  // An "F" went out and no stop has gone out after it: the logger may be sending.
  bool stopOwed() const { return stopOwed_; }
  // The stop a read-out owed went out on the way out.
  void stopWritten();
  // Nothing waiting goes out (on the way out): told as not sent, for `reason`.
  void dropWaiting(const char* reason);
  // The read-out was ended before a byte of it came.
  void nothingCameOfReadOut();
  // A late read-out that has a command waiting ends: the stop goes first.
  void endLateReadOut();
  // A waiting command is replaced by a fresh form of it (the set-clock frame).
  bool replaceQueued(const Bytes& command, const Bytes& by);
  bool commandHeld() const { return !held_.empty(); }

  // Bytes seen between ticks: a read-out that has begun is no longer late.
  void noteLine(const Line& line);
  // The port is gone: nothing is answered or runs, and a held command is
  // not sent. If a read-out owed its stop, the stop goes out first once the
  // port is back.
  void lineLost();
  // The port was (re)opened: nothing written before is answered now.
  void forgetAnswers();
  // Another port is taken: nothing waiting for the old one goes out on it.
  void portChanging();

 private:
  Written write(const Line& line);
  void notSent(Bytes command, std::string reason, Bytes replacedBy = {});
  void dropHeldErase(const char* reason);
  // The waiting command never found the line quiet: it is given up.
  void refuseQueued();
  bool eraseWaiting() const { return queued_ == command::EraseFlash || held_ == command::EraseFlash; }

  const Timing timing_;
  Bytes queued_;
  bool queuedAfterReadOut_ = false;  // held until the read-out's stop: waits for the tail to pause
  qint64 queuedAtMs_ = -1;           // when the waiting command first found the line busy
  qint64 quietingStopAtMs_ = -1;     // when the stop went out to quiet a dump before "F"
  Bytes held_;
  Bytes lastWritten_;
  bool readOutAwaited_ = false;
  bool readOutBegun_ = false;
  bool late_ = false;
  bool answerAwaited_ = false;  // nothing has come yet since a command that asks for an answer
  qint64 writtenAtMs_ = 0;
  bool stopOwed_ = false;
  bool stopAfterReconnect_ = false;
  ReadOutKept readOutKept_ = ReadOutKept::Nothing;  // of the last "F" that went out
  std::vector<NotSent> notSent_;
};

}  // namespace velmar
