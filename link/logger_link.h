#pragma once
// The link to the logger that the window and velmar-cli both drive: the
// serial port, which block means what, the 100 ms tick, the reconnect after
// an unplug, and the protocol-log hook. It knows no widget; it tells what
// happened by its signals, and the front end decides what the user sees.
//
// One tick, in this order:
//   1. poll the outstanding read, without waiting, and the queue counts;
//      polled() lets the front end show them (and the measurement bar);
//   2. write the waiting command (commandWritten);
//   3. dispatch a completed block by the command it answers: readOut()
//      (then the stop is queued), ramImage(), measurement();
//   4. arm the next read.
// A read-out is dispatched the moment its end mark arrives, not at the next
// tick; the stop then goes out at the next tick.

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "link/logger_session.h"
#include "link/protocol.h"
#include "link/serial_port.h"

namespace velmar {

// After "M" the logger's one byte ends the read at once; a longer interval
// would only delay it.
inline constexpr int MeasurementReadIntervalMs = 10;

// What the user is told of a read-out that ended without its end mark.
QString readOutWithoutEndMarkText(std::size_t bytes);
// What the user is told of a command that got no answer in time.
QString noAnswerText();
// A command as the user knows it: the caption of the button that sends it.
QString commandName(const Bytes& command);

struct LinkTiming {
  SessionTiming session;
  int readOutQuietMs = 2000;  // a quiet line this long ends a read-out without end mark
  qint64 readOutLimitMs = 0;  // 0: the wire time of a full buffer × 1.5 + 10 s
  int reconnectEveryMs = 1000;
  int firstConnectEveryMs = 3000;  // a port that was never there
};

class LoggerLink : public QObject {
  Q_OBJECT

 public:
  using Timing = LinkTiming;

  struct ReadOut {
    std::span<const std::uint8_t> bytes;  // what the working file keeps
    bool endMarkSeen;                     // else it may be incomplete
    bool endedByUser = false;             // "Datenverkehr Stoppen" or another command ended it
  };

  explicit LoggerLink(QObject* parent = nullptr, Timing timing = {});
  ~LoggerLink() override;  // sends the stop a read-out still owes

  SerialPort::OpenResult open(const QString& portName, std::int32_t baudRate);
  // Another port or line speed. The new port is tried first: if it does
  // not open, the old one stays as it was. Why not, if it did not. What
  // waited for the old port is not sent on the new one.
  std::optional<QString> switchPort(const QString& portName, std::int32_t baudRate);
  const QString& portName() const { return portName_; }
  std::int32_t baudRate() const { return baudRate_; }
  // No logger yet: the port is tried every 3 s from the ticks on, and taken
  // as after an unplug once it opens.
  void openLater(const QString& portName, std::int32_t baudRate);
  SerialPort& port() { return port_; }
  const SerialPort& port() const { return port_; }
  const LoggerSession& session() const { return session_; }
  bool connected() const { return port_.isOpen(); }

  // Every command sent is logged through this, byte for byte.
  void setLog(std::function<void(std::string_view message)> log) { log_ = std::move(log); }
  // A completed block is dispatched at once rather than at the next tick,
  // and a command sent goes out at once (velmar-cli: nobody watches a window).
  void setDispatchAtOnce(bool atOnce) { dispatchAtOnce_ = atOnce; }
  // While held, completed blocks wait (a capture must not race a file load).
  void holdDispatch(bool hold) { dispatchHeld_ = hold; }

  // Queues a command for the next tick, or, while a read-out runs, holds
  // it for after the stop or refuses a second "F". The stop ends a running
  // read-out with what arrived. A command is logged when it goes out; one
  // that does not (replaced, refused, dropped) is logged as not sent, with
  // its reason, and told by commandNotSent.
  LoggerSession::Queued send(const Bytes& command);
  // The same, but the command gets no record of its own when it goes out:
  // a series of measurements logs itself, once at its start and end.
  LoggerSession::Queued sendUnlogged(const Bytes& command);
  // A record of the program's own in the protocol log.
  void logNote(const std::string& message) { log(message); }
  // The set-clock frame from the PC's clock. It carries the time it goes
  // out at. Besides its record as a command sent, the log gets the frame a
  // second time alone on its line: the record of the time the logger's
  // clock was set to, which a reader of the log finds without taking the
  // command records apart.
  void setClock();
  void tick();
  // The 100 ms tick, on the caller's thread.
  void startTicking();
  void stopTicking() { ticker_.stop(); }
  QTimer& ticker() { return ticker_; }
  const QTimer& ticker() const { return ticker_; }
  // Said by the front end while it takes readOut(): the read-out is kept
  // whole (working file and archive written). Only then does an erase
  // clicked for after it go out.
  void readOutStored() { readOutStored_ = true; }
  // Waits, at most a second, until what was written has left the port.
  bool waitUntilSent();

  // Nothing under way: connected, no command waiting, no read-out, no
  // answer awaited or arriving (an unanswered "M" does not count: the next
  // one is as good), and no tail of a dump still coming after its stop. A
  // series of measurements skips its beat otherwise.
  bool idle() const;

  // On the way out: if an "F" went out and no stop since, the stop is
  // written now and waited for until it has left the port.
  void stopBeforeLeaving();

 signals:
  void polled(const SerialPort::ReadStatus& read, const SerialPort::QueueCounts& queues);
  void commandWritten(const Bytes& command, bool dropped);
  void commandNotSent(const Bytes& command, const QString& reason);
  void readOut(const LoggerLink::ReadOut& readOut);
  // A read-out ended before a byte of it came: nothing to store.
  void readOutEndedEmpty();
  void ramImage(std::span<const std::uint8_t> image);
  void measurement(std::uint8_t value);
  void unanswered(const Bytes& command);
  void linkStateChanged(bool connected);

 private:
  void reconnectIfBack();
  void onReadCompleted();
  void writeOut(const LoggerSession::Written& written);
  void endReadOut();
  void refreshClockFrame();
  // Logs what the session did not send; told too unless on the way out.
  void reportNotSent(bool tell = true);
  // "M" shortens the read interval to 10 ms, "F" and the stop set it back to 100 ms.
  void applyReadInterval(const Bytes& command);
  void dispatch(const SerialPort::ReadStatus& read, const LoggerSession::Line& now);
  LoggerSession::Line line(const SerialPort::ReadStatus& read, const SerialPort::QueueCounts& queues) const;
  SerialPort::ReadOutLimits readOutLimits() const;
  void log(const Bytes& message) {
    if (log_) log_(message);
  }

  const Timing timing_;
  SerialPort port_;
  LoggerSession session_;
  QString portName_;
  std::int32_t baudRate_ = 0;
  std::function<void(std::string_view)> log_;
  bool dispatchAtOnce_ = false;
  bool dispatchHeld_ = false;
  QElapsedTimer clock_;
  QTimer ticker_;
  Bytes unlogged_;    // the waiting command goes out without a record
  Bytes clockFrame_;  // the set-clock frame waiting: refreshed until it goes out, then logged bare
  bool readOutEndedByUser_ = false;
  bool readOutStored_ = false;  // the front end kept the read-out being dispatched
  QElapsedTimer sinceReconnectTry_;
  bool everConnected_ = false;
  bool lineBusy_ = false;  // at the last tick: bytes arriving, or a block not yet dispatched
};

}  // namespace velmar
