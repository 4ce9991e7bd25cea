#include "cli/cli_run.h"

#include <unistd.h>

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>

#include <ctime>

#include "app/link_settings.h"
#include "app/protocol_log.h"
#include "flash/capture.h"
#include "flash/csv_export.h"
#include "flash/file_copy.h"
#include "flash/recording_index.h"
#include "flash/working_file.h"
#include "link/port_list.h"

namespace velmar::cli {

Run::Run(Request request, std::FILE* out, std::FILE* err)
    : request_(std::move(request)), out_(out), err_(err), progress_(::isatty(::fileno(err)) == 1) {
  timer_.setInterval(100);
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, &Run::tick);
  // Nobody looks at a window here: a completed read is dealt with at once,
  // not at the next tick. The bytes and their meaning are the same.
  connect(&port_, &SerialPort::readCompleted, this, &Run::tick, Qt::QueuedConnection);
}

QString Run::inDirectory(const QString& name) const { return QDir(request_.directory).filePath(name); }

void Run::fail(const QString& message) {
  if (progressShown_) std::fputc('\n', err_);
  progressShown_ = false;
  std::fprintf(err_, "velmar-cli: %s\n", message.toLocal8Bit().constData());
}

void Run::finish(int code) {
  if (done_) return;
  done_ = true;
  timer_.stop();
  if (progressShown_) std::fputc('\n', err_);
  std::fflush(out_);
  // Later, so that a run that ends in start() still ends inside the event loop.
  QTimer::singleShot(0, this, [this, code] { emit finished(code); });
}

void Run::start() {
  clock_.start();
  if (request_.command == Command::ListPorts) {
    for (const QString& line : describeSerialPorts()) std::fprintf(out_, "%s\n", line.toLocal8Bit().constData());
    return finish(Success);
  }
  // The settings are read, never written: the window's file stays as it is.
  const LinkSettings settings = readLinkSettings(inDirectory(SettingsFileName));
  const QString portName = request_.port.value_or(settings.comPort);
  const int baud = request_.baud.value_or(settings.baudRate);
  if (port_.open(portName, baud) != SerialPort::Opened) {
    QString settingsNote;
    if (!request_.port) {
      const QString path = QDir::toNativeSeparators(inDirectory(SettingsFileName));
      if (settings.unreadable)
        settingsNote = QStringLiteral(" (%1 konnte nicht gelesen werden: %2)").arg(path, *settings.unreadable);
      else if (!QFile::exists(inDirectory(SettingsFileName)))
        settingsNote = QStringLiteral(" (keine %1: der Vorgabe-Anschluss wurde versucht; --port angeben)").arg(path);
    }
    fail(QStringLiteral("Kann COM-Port nicht öffnen ! Anschluss: %1 – %2%3")
             .arg(portName, port_.errorText(), settingsNote));
    return finish(PortFailed);
  }
  port_.startRead();
  waiting_ = Waiting::Drain;
  switch (request_.command) {
    case Command::ReadFlash:
      port_.setReadInterval(SerialPort::DefaultReadIntervalMs);
      send(command::ReadFlash);
      waiting_ = Waiting::Answer;
      break;
    case Command::Measure:
      port_.setReadInterval(MeasurementReadIntervalMs);
      send(command::Measure);
      waiting_ = Waiting::Answer;
      break;
    case Command::ReadRam:
      send(command::ReadRam);
      waiting_ = Waiting::Answer;
      break;
    case Command::SetClock: {
      const std::time_t now = std::time(nullptr);
      const char* text = std::ctime(&now);
      const ClockReading clock = readClock(text ? text : "", 0);
      const Bytes frame = setClockFrame(clock.DayCode, clock.HourCode, clock.MinuteCode);
      send(frame);
      appendProtocolLog(inDirectory(ProtocolLogFileName), frame);  // the window logs the bare frame too
      break;
    }
    case Command::Start: send(request_.startCommand.toStdString()); break;
    case Command::Stop: stopTraffic(); break;
    case Command::Erase: send(command::EraseFlash); break;
    case Command::ListPorts: break;
  }
  timer_.start();
}

void Run::send(const Bytes& command) {
  session_.queue(command);
  written_ = false;
  if (!appendProtocolLog(inDirectory(ProtocolLogFileName), CommandLogPrefix + command) && !logWarned_) {
    logWarned_ = true;
    fail(QStringLiteral("%1 kann nicht geschrieben werden; der Befehl wird trotzdem gesendet.")
             .arg(QDir::toNativeSeparators(inDirectory(ProtocolLogFileName))));
  }
}

void Run::stopTraffic() {
  port_.setReadInterval(SerialPort::DefaultReadIntervalMs);
  send(command::StopTraffic);
}

void Run::interrupt() {
  // A read-out already stored ends as it is: its stop is on its way.
  if (done_ || readOutStored_) return;
  if (!port_.isOpen()) return finish(Interrupted);
  // Whatever is still coming is not stored: Flash.tmp stays as it was.
  drainAfter(Interrupted);
}

void Run::tick() {
  if (done_) return;
  if (!port_.isOpen()) {
    fail(QStringLiteral("Verbindung zum Logger unterbrochen"));
    return finish(NoAnswer);
  }
  const SerialPort::ReadStatus read = port_.pollRead();
  const SerialPort::QueueCounts queues = port_.queueCounts();
  session_.beginTick(read, queues);
  const bool writtenNow = session_.writeQueued().has_value();
  if (writtenNow) {
    written_ = true;
    writtenAt_ = clock_.elapsed();
  }
  if (waiting_ == Waiting::Answer && request_.command == Command::ReadFlash) showProgress(queues);

  switch (session_.answer()) {
    case LoggerSession::Answer::ReadOut:
      if (waiting_ == Waiting::Answer) takeReadOut(port_.rxBuffer(), read.count);
      break;
    case LoggerSession::Answer::RamImage:
      if (waiting_ == Waiting::Answer) {
        const std::uint8_t* ram = port_.rxBuffer();
        std::fprintf(out_, "Tag %u Stunde %u Minute %u\n", ram[RamWeekdayIndex], ram[RamHourIndex],
                     ram[RamMinuteIndex]);
        finish(Success);
      }
      break;
    case LoggerSession::Answer::Acknowledged:
      if (waiting_ == Waiting::Answer && session_.lastWrittenIs(command::Measure)) {
        std::fprintf(out_, "%u\n", port_.rxBuffer()[0]);
        finish(Success);
      }
      break;
    case LoggerSession::Answer::None: break;
  }
  if (read.completed) port_.startRead();
  if (done_) return;

  const qint64 now = clock_.elapsed();
  if (waiting_ == Waiting::Answer && written_ && queues.input == 0 && !read.completed &&
      now - writtenAt_ > AnswerTimeoutMs) {
    fail(QStringLiteral("Der Logger antwortet nicht (keine Antwort innerhalb von %1 s).").arg(AnswerTimeoutMs / 1000));
    return finish(NoAnswer);
  }
  // A command that asks for no answer is done once it has left the port.
  if (waiting_ == Waiting::Drain && written_ && !writtenNow && !session_.commandWaiting() && queues.output == 0)
    finish(exitAfterDrain_);
}

void Run::takeReadOut(const std::uint8_t* block, std::uint32_t count) {
  const QByteArray data(reinterpret_cast<const char*>(block), qsizetype(capturedLength({block, count})));
  // In this order: a target that cannot be written leaves the previous
  // Flash.tmp as it was, and the user still has it.
  int code = Success;
  const auto writeOrFail = [&](const QString& path, const std::optional<QString>& error) {
    if (!error) return;
    fail(QStringLiteral("%1 konnte nicht geschrieben werden: %2").arg(QDir::toNativeSeparators(path), *error));
    code = FileFailed;
  };
  if (!request_.output.isEmpty() && request_.output != QLatin1String("-"))
    writeOrFail(request_.output, writeFileAtomically(request_.output, data.constData(), data.size()));
  if (code == Success && !request_.csv.isEmpty()) {
    const RecordingIndex index({block, std::size_t(data.size())});
    const RecordingTimes times(index.stamps(), toWallSeconds(QDateTime::currentDateTime()));
    QBuffer flash;
    flash.setData(data);
    flash.open(QIODevice::ReadOnly);
    if (request_.csv == QLatin1String("-")) {
      QFile stdoutFile;
      stdoutFile.open(out_, QIODevice::WriteOnly);
      if (!writeSamplesCsv(flash, stdoutFile, times)) writeOrFail(QStringLiteral("stdout"), stdoutFile.errorString());
    } else {
      writeOrFail(request_.csv,
                  writeAtomically(request_.csv, [&](QIODevice& csv) { return writeSamplesCsv(flash, csv, times); }));
    }
  }
  if (code == Success)
    writeOrFail(inDirectory(WorkingFileName),
                writeFileAtomically(inDirectory(WorkingFileName), data.constData(), data.size()));
  if (code == Success && request_.output == QLatin1String("-") &&
      std::fwrite(data.constData(), 1, std::size_t(data.size()), out_) != std::size_t(data.size()))
    writeOrFail(QStringLiteral("stdout"), QStringLiteral("Schreiben fehlgeschlagen"));
  readOutStored_ = code == Success;
  drainAfter(code);
}

// The stop goes out at once, and the run ends as soon as it has left the port.
void Run::drainAfter(int code) {
  waiting_ = Waiting::Drain;
  exitAfterDrain_ = code;
  stopTraffic();
  timer_.start(DrainCheckMs);
  QTimer::singleShot(0, this, &Run::tick);
}

void Run::showProgress(const SerialPort::QueueCounts& queues) {
  if (!progress_) return;
  const qint64 now = clock_.elapsed();
  if (queues.input != lastInput_) {
    if (lastInput_ == 0) firstByteAt_ = now;
    lastInput_ = queues.input;
    lastByteAt_ = now;
  }
  if (lastInput_ == 0) return;
  const double seconds = std::max<qint64>(now - firstByteAt_, 1) / 1000.0;
  std::fprintf(err_, "\r%9d Bytes  %8.0f B/s  letztes Byte vor %4.1f s ", lastInput_, lastInput_ / seconds,
               (now - lastByteAt_) / 1000.0);
  std::fflush(err_);
  progressShown_ = true;
}

}  // namespace velmar::cli
