#include "link/logger_link.h"

#include <QFileInfo>

#include "core/protocol_log.h"
#include "link/port_name.h"

namespace velmar {

namespace {
// How long leaving waits for the stop to leave the port.
constexpr int StopDrainLimitMs = 1000;
constexpr int TickMs = 100;
constexpr qint64 BitsPerByte = 10;  // start bit, 8 data bits, stop bit
}  // namespace

QString readOutWithoutEndMarkText(std::size_t bytes) {
  return QStringLiteral("Die Auslesung endete ohne Endemarke nach %1 Bytes und ist vielleicht unvollständig.")
      .arg(bytes);
}

QString noAnswerText() {
  return QStringLiteral(
             "Der Logger antwortet nicht (keine Antwort innerhalb von %1 s). Ist er angeschlossen und "
             "eingeschaltet?")
      .arg(SessionTiming().answerTimeoutMs / 1000);
}

QString commandName(const Bytes& command) {
  static const std::pair<Bytes, const char*> names[] = {
      {command::ReadFlash, "FlashLesen"},         {command::ReadRam, "RAM lesen"},
      {command::Measure, "SofortMessung"},        {command::EraseFlash, "FlashLoeschen"},
      {command::StartLogging1s, "Start: 1s"},     {command::StartLogging6s, "Start: 6s"},
      {command::StartLogging1min, "Start: 1min"}, {command::StopTraffic, "Datenverkehr Stoppen"},
  };
  for (const auto& [bytes, name] : names)
    if (command == bytes) return QString::fromUtf8(name);
  if (!command.empty() && command.front() == char(Esc))
    return QStringLiteral("SetzteZeit");  // the one other ESC command
  return QString::fromLatin1(command.data(), qsizetype(command.size()));
}

LoggerLink::LoggerLink(QObject* parent, Timing timing) : QObject(parent), timing_(timing), session_(timing.session) {
  clock_.start();
  ticker_.setInterval(TickMs);
  ticker_.setTimerType(Qt::PreciseTimer);  // a steady 100 ms rhythm, not 95..105
  connect(&ticker_, &QTimer::timeout, this, &LoggerLink::tick);
  connect(&port_, &SerialPort::disconnected, this, [this] {
    sinceReconnectTry_.start();
    // Nothing runs on a line that is gone; what was held is not sent later.
    session_.lineLost();
    reportNotSent();
    emit linkStateChanged(false);
  });
  // Queued: the port completes reads from inside its own notifications.
  connect(&port_, &SerialPort::readCompleted, this, &LoggerLink::onReadCompleted, Qt::QueuedConnection);
}

LoggerLink::~LoggerLink() { stopBeforeLeaving(); }

SerialPort::OpenResult LoggerLink::open(const QString& portName, std::int32_t baudRate) {
  portName_ = portName;
  baudRate_ = baudRate;
  const SerialPort::OpenResult result = port_.open(portName, baudRate);
  if (result == SerialPort::Opened) {
    everConnected_ = true;
    session_.forgetAnswers();
    port_.startRead();
  }
  return result;
}

std::optional<QString> LoggerLink::switchPort(const QString& portName, std::int32_t baudRate) {
  if (!port_.isOpen() || !sameDevice(portName, port_.devicePath())) {
    SerialPort trial;
    if (trial.open(portName, baudRate) != SerialPort::Opened) return trial.errorText();
  }
  const QString oldName = portName_;
  const std::int32_t oldBaud = baudRate_;
  const bool wasOpen = port_.isOpen();
  session_.portChanging();
  reportNotSent();
  stopBeforeLeaving();
  port_.close();
  if (open(portName, baudRate) == SerialPort::Opened) {
    emit linkStateChanged(true);
    return std::nullopt;
  }
  const QString why = port_.errorText();
  portName_ = oldName;
  baudRate_ = oldBaud;
  // Back to the port that worked; should even that fail, the link is as after an unplug.
  if (wasOpen && open(oldName, oldBaud) != SerialPort::Opened) {
    sinceReconnectTry_.start();
    emit linkStateChanged(false);
  }
  return why;
}

void LoggerLink::openLater(const QString& portName, std::int32_t baudRate) {
  portName_ = portName;
  baudRate_ = baudRate;
  sinceReconnectTry_.start();
}

LoggerSession::Queued LoggerLink::send(const Bytes& command) {
  // Bytes that came since the last tick: a late read-out that has begun is one to keep.
  session_.noteLine({port_.isOpen(), false, port_.queueCounts().input > 0, clock_.elapsed(), port_.quietForMs()});
  unlogged_.clear();
  const LoggerSession::Queued queued = session_.queue(command);
  if (queued == LoggerSession::Queued::Queued)
    applyReadInterval(command);  // for an answer that may already be on its way
  if (queued == LoggerSession::Queued::EndsReadOut) endReadOut();
  reportNotSent();
  if (dispatchAtOnce_) QTimer::singleShot(0, this, &LoggerLink::tick);  // out at once, not a tick later
  return queued;
}

LoggerSession::Queued LoggerLink::sendUnlogged(const Bytes& command) {
  const LoggerSession::Queued queued = send(command);
  if (queued == LoggerSession::Queued::Queued) unlogged_ = command;
  return queued;
}

void LoggerLink::reportNotSent(bool tell) {
  for (const LoggerSession::NotSent& notSent : session_.takeNotSent()) {
    log(CommandLogPrefix + notSent.command + " (" + notSent.reason + notSent.replacedBy + ")");
    if (notSent.command == clockFrame_) clockFrame_.clear();
    if (tell) emit commandNotSent(notSent.command, QString::fromUtf8(notSent.reason) + commandName(notSent.replacedBy));
  }
}

void LoggerLink::applyReadInterval(const Bytes& command) {
  if (command == command::Measure)
    port_.setReadInterval(MeasurementReadIntervalMs);
  else if (command == command::ReadFlash || command == command::StopTraffic)
    // Under the 10 ms interval a measurement leaves behind, the stop's
    // acknowledgement would be cut into pieces, and so would anything after.
    port_.setReadInterval(SerialPort::DefaultReadIntervalMs);
}

namespace {
Bytes clockFrameNow() {
  const ClockReading clock = pcClock();
  return setClockFrame(clock.DayCode, clock.HourCode, clock.MinuteCode);
}
}  // namespace

void LoggerLink::setClock() {
  clockFrame_ = clockFrameNow();
  send(clockFrame_);
}

void LoggerLink::refreshClockFrame() {
  if (clockFrame_.empty()) return;
  const Bytes fresh = clockFrameNow();
  if (fresh == clockFrame_) return;
  if (session_.replaceQueued(clockFrame_, fresh))
    clockFrame_ = fresh;
  else
    clockFrame_.clear();  // it went out, or was not sent
}

void LoggerLink::endReadOut() {
  if (port_.readOutArmed()) {
    readOutEndedByUser_ = true;
    if (!port_.endReadOut()) {
      session_.nothingCameOfReadOut();
      emit readOutEndedEmpty();
      return;
    }
  }
  // Taken now, not at the next tick, where the stop goes out first.
  onReadCompleted();
}

void LoggerLink::startTicking() { ticker_.start(); }

bool LoggerLink::waitUntilSent() { return port_.drain(StopDrainLimitMs); }

bool LoggerLink::idle() const {
  const bool answerPending = session_.answerAwaited() && !session_.lastWrittenIs(command::Measure);
  return connected() && !session_.commandWaiting() && !session_.readOutUnderWay() && !answerPending && !lineBusy_ &&
         !port_.droppingTail();
}

LoggerSession::Line LoggerLink::line(const SerialPort::ReadStatus& read, const SerialPort::QueueCounts& queues) const {
  return {port_.isOpen(),      read.completed && read.count > 0, queues.input > 0, clock_.elapsed(), port_.quietForMs(),
          port_.droppingTail()};
}

void LoggerLink::tick() {
  // A logger that was unplugged is taken back once its device is there
  // again. Until then the cycle runs on: commands are dropped when written,
  // never kept for later.
  if (!port_.isOpen()) reconnectIfBack();

  const SerialPort::ReadStatus read = port_.pollRead();
  const SerialPort::QueueCounts queues = port_.queueCounts();
  emit polled(read, queues);
  const LoggerSession::Line now = line(read, queues);
  lineBusy_ = now.bytesArriving || (now.blockCompleted && dispatchHeld_);

  refreshClockFrame();
  if (const auto written = session_.writeQueued(now)) {
    writeOut(*written);
  } else if (dispatchAtOnce_ && session_.queued() == command::ReadFlash && !now.bytesArriving) {
    // velmar-cli: "F" goes the moment the line has been quiet long enough, not a tick later.
    const qint64 dueInMs = timing_.session.quietBeforeReadOutMs - now.quietForMs;
    if (dueInMs > 0) QTimer::singleShot(int(dueInMs) + 1, Qt::PreciseTimer, this, &LoggerLink::tick);
  }
  // A late "F" stays armed as a read-out: its answer is still the read-out.
  // But a command clicked meanwhile does not wait for an answer that may
  // never come: the read-out ends, the stop going first.
  if (const auto command = session_.unanswered(now)) {
    if (*command == command::ReadFlash && session_.commandHeld()) {
      session_.endLateReadOut();
      endReadOut();
    }
    emit unanswered(*command);
  }
  if (now.blockCompleted && !dispatchHeld_) dispatch(read, now);
  reportNotSent();
}

void LoggerLink::writeOut(const LoggerSession::Written& written) {
  if (written.startsReadOut) {
    port_.startReadOut(readOutLimits());
    readOutEndedByUser_ = false;
  }
  applyReadInterval(written.command);
  if (written.command != command::StopTraffic) port_.stopDropping();
  port_.write(written.command.data(), qint64(written.command.size()));
  if (written.command == unlogged_) {
    unlogged_.clear();
  } else {
    log(CommandLogPrefix + written.command);
    if (written.dropped) log(CommandLogPrefix + written.command + DroppedLogSuffix);
  }
  if (written.command == clockFrame_) {
    clockFrame_.clear();
    if (!written.dropped) log(written.command);
  }
  emit commandWritten(written.command, written.dropped);
}

void LoggerLink::onReadCompleted() {
  // A read-out is taken the moment its end mark arrives; the stop then goes
  // out at the next tick. velmar-cli takes every block at once.
  if (dispatchAtOnce_) return tick();
  if (!session_.readOutUnderWay() || dispatchHeld_) return;
  const SerialPort::ReadStatus read = port_.pollRead();
  if (read.completed && read.count > 0) dispatch(read, line(read, port_.queueCounts()));
}

void LoggerLink::dispatch(const SerialPort::ReadStatus& read, const LoggerSession::Line& now) {
  const std::uint8_t* block = port_.rxBuffer();
  switch (session_.answer(now)) {
    case LoggerSession::Answer::ReadOut: {
      const bool endMarkSeen = read.end == SerialPort::ReadEnd::EndMark;
      readOutStored_ = false;
      emit readOut({{block, read.count}, endMarkSeen, readOutEndedByUser_});
      // An erase clicked meanwhile would destroy what this read-out may have missed.
      using Kept = LoggerSession::ReadOutKept;
      session_.readOutKept(!endMarkSeen ? Kept::Incomplete : readOutStored_ ? Kept::Whole : Kept::NotStored);
      // Unless the user's stop is waiting, or has gone out already.
      if (session_.stopOwed() && session_.queued() != command::StopTraffic) send(command::StopTraffic);
      break;
    }
    // Always 256 bytes, however many arrived: the rest is what the buffer held before.
    case LoggerSession::Answer::RamImage: emit ramImage({block, RamImageSize}); break;
    case LoggerSession::Answer::Measurement: emit measurement(block[0]); break;
    case LoggerSession::Answer::None:
    case LoggerSession::Answer::Acknowledged: break;
  }
  port_.startRead();
  if (dispatchAtOnce_ && session_.commandWaiting()) QTimer::singleShot(0, this, &LoggerLink::tick);
}

void LoggerLink::reconnectIfBack() {
  // Once a second at most (every 3 s for a port that was never there):
  // opening takes locks and may be refused for a while.
  const int every = everConnected_ ? timing_.reconnectEveryMs : timing_.firstConnectEveryMs;
  if (portName_.isEmpty() || (sinceReconnectTry_.isValid() && sinceReconnectTry_.elapsed() < every)) return;
  sinceReconnectTry_.start();
  if (everConnected_ && !QFileInfo::exists(port_.devicePath())) return;
  if (port_.open(portName_, baudRate_) != SerialPort::Opened) return;
  everConnected_ = true;
  session_.forgetAnswers();
  port_.startRead();
  emit linkStateChanged(true);
}

SerialPort::ReadOutLimits LoggerLink::readOutLimits() const {
  SerialPort::ReadOutLimits limits;
  limits.quietMs = timing_.readOutQuietMs;
  // A full buffer takes this long on the wire; half as long again and ten
  // seconds more is plenty for any logger that is still sending its memory.
  const qint64 baud = baudRate_ > 0 ? baudRate_ : 9600;
  const qint64 wireMs = qint64(SerialPort::ReadSize) * BitsPerByte * 1000 / baud;
  limits.limitMs = timing_.readOutLimitMs > 0 ? timing_.readOutLimitMs : wireMs * 3 / 2 + 10000;
  return limits;
}

void LoggerLink::stopBeforeLeaving() {
  if (session_.stopOwed() && port_.isOpen()) {
    log(CommandLogPrefix + command::StopTraffic);
    port_.write(command::StopTraffic.data(), qint64(command::StopTraffic.size()));
    session_.stopWritten();
    waitUntilSent();
  }
  // Nothing else goes out after it. Perhaps in the destructor: logged, nobody told.
  session_.dropWaiting(LeavingReason);
  reportNotSent(false);
}

}  // namespace velmar
