#include "cli/cli_run.h"

#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <new>

#include "core/alarm_command.h"
#include "core/archive.h"
#include "core/file_copy.h"
#include "core/free_name.h"
#include "core/ini_file.h"
#include "core/link_settings.h"
#include "core/name_bytes.h"
#include "core/protocol_log.h"
#include "core/regular_file.h"
#include "core/series_file.h"
#include "core/system_error.h"
#include "core/table_cells.h"
#include "core/time_text.h"
#include "flash/archive_record.h"
#include "flash/archive_table.h"
#include "flash/csv_export.h"
#include "flash/long_view.h"
#include "flash/read_out_store.h"
#include "flash/working_file.h"
#include "link/last_told.h"
#include "link/logger_clock.h"
#include "link/port_list.h"

namespace velmar::cli {

Run::Run(Request request, std::FILE* out, std::FILE* err)
    : request_(std::move(request)), out_(out), err_(err), progress_(::isatty(::fileno(err)) == 1), monitor_(link_) {
  monitor_.setKeepingPoints(false);  // nobody draws them here
  // What the monitor tells of its file and alarm program goes to stderr.
  connect(&monitor_, &SeriesMonitor::fileMoved, this, [this](const QString& asked, const QString& path) {
    fail(QStringLiteral("%1 gehört zu einer anderen Messgröße; die Reihe kommt nach %2.").arg(asked, path));
  });
  connect(&monitor_, &SeriesMonitor::fileUnavailable, this,
          [this](const QString& path, const QString& why) { fail(QStringLiteral("%1: %2").arg(path, why)); });
  connect(&monitor_, &SeriesMonitor::fileStateChanged, this, [this](SeriesFileWriter::Change, const QString& state) {
    fail(QStringLiteral("%1: %2").arg(monitor_.fileShown(), state));
  });
  connect(&monitor_, &SeriesMonitor::alarmFailed, this, &Run::fail);
  connect(&monitor_, &SeriesMonitor::alarmSkipped, this, &Run::fail);
  connect(&publishers_, &Publishers::problem, this, &Run::fail);
  readOutTimer_.setSingleShot(true);
  readOutTimer_.setTimerType(Qt::PreciseTimer);
  connect(&readOutTimer_, &QTimer::timeout, this, [this] {
    send(command::ReadFlash);  // the series makes gaps meanwhile
    scheduleReadOut();
  });
  // Nobody looks at a window here: a completed read is dealt with at once,
  // not at the next tick. The bytes and their meaning are the same.
  link_.setDispatchAtOnce(true);
  link_.setLog([this](std::string_view message) {
    if (appendProtocolLog(QString::fromLatin1(ProtocolLogFileName), message) || logWarned_) return;
    logWarned_ = true;
    fail(QStringLiteral("%1 kann nicht geschrieben werden; der Befehl wird trotzdem gesendet.")
             .arg(shown(ProtocolLogFileName)));
  });
  connect(&link_, &LoggerLink::polled, this,
          [this](const SerialPort::ReadStatus&, const SerialPort::QueueCounts& queues) {
            if (waiting_ == Waiting::Answer && request_.command == Command::ReadFlash) showProgress(queues);
          });
  connect(&link_, &LoggerLink::commandWritten, this, &Run::onWritten);
  connect(&link_, &LoggerLink::readOut, this, &Run::takeReadOut);
  connect(&link_, &LoggerLink::ramImage, this, [this](std::span<const std::uint8_t> ram) {
    if (waiting_ != Waiting::Answer) return;
    std::fprintf(out_, "Tag %u Stunde %u Minute %u\n", ram[RamWeekdayIndex], ram[RamHourIndex], ram[RamMinuteIndex]);
    if (request_.command == Command::Status) {
      std::fprintf(out_, "%s.\n", checkLoggerClock(ram).text().toLocal8Bit().constData());
    }
    finish(Success);
  });
  connect(&link_, &LoggerLink::measurement, this, [this](std::uint8_t value) {
    if (waiting_ != Waiting::Answer || request_.everyMs) return;  // a series takes its points itself
    if (request_.scaled && quantity_)
      std::fprintf(out_, "%s\n", quantity_->withUnit(value).toLocal8Bit().constData());
    else
      std::fprintf(out_, "%u\n", value);
    finish(Success);
  });
  connect(&link_, &LoggerLink::unanswered, this, [this] {
    if (waiting_ != Waiting::Answer || request_.everyMs) return;  // a series records a missing point
    fail(noAnswerText());
    finish(NoAnswer);  // the stop a late read-out owes goes out
  });
  connect(&link_, &LoggerLink::commandNotSent, this, [this](const Bytes& command, const QString& reason) {
    if (request_.command == Command::Monitor) {  // unattended: told, and watching goes on
      fail(QStringLiteral("%1 %2").arg(commandName(command), reason));
      return;
    }
    if (reason == QLatin1String(LineNeverQuietReason))
      fail(QStringLiteral("%1: auf der Leitung kommen weiter Daten, auch nach dem Stopp (%2).")
               .arg(command == command::ReadFlash ? QStringLiteral("Flash nicht gelesen") : commandName(command),
                    reason));
    else
      fail(QStringLiteral("%1 %2").arg(commandName(command), reason));
    finish(NoAnswer);
  });
  connect(&link_, &LoggerLink::linkStateChanged, this, [this](bool connected) {
    if (connected || request_.everyMs) return;  // a series goes on: its points are missing meanwhile
    fail(QStringLiteral("Verbindung zum Logger unterbrochen"));
    finish(NoAnswer);
  });
}

// velmar-cli works in its working directory (-C), entered as bytes: a
// name that is not UTF-8 is used as given. The files there are addressed
// by their plain names, and shown with the folder.
QString Run::shown(const QString& path) { return QDir::toNativeSeparators(QDir::current().absoluteFilePath(path)); }

int Run::prepareFiles() {
  // Targets named relative to where velmar-cli was started stay there.
  QByteArray startedIn(PATH_MAX, Qt::Uninitialized);
  if (::getcwd(startedIn.data(), std::size_t(startedIn.size())) == nullptr) startedIn = ".";
  startedIn.truncate(qsizetype(std::strlen(startedIn.constData())));
  std::vector<QByteArray*> named{&request_.output, &request_.csv};
  for (QByteArray& input : request_.inputs) named.push_back(&input);
  for (QByteArray* name : named)
    if (!name->isEmpty() && *name != "-" && !name->startsWith('/')) *name = startedIn + '/' + *name;
  if (!request_.directory.isEmpty() && ::chdir(request_.directory.constData()) != 0) {
    fail(QStringLiteral("-C %1: %2").arg(QFile::decodeName(request_.directory), systemErrorText(errno)));
    return UsageError;
  }
  // Whatever the command, no file it writes is one of the working
  // directory's own, however it is named.
  for (const QByteArray* target : {&request_.output, &request_.csv}) {
    if (target->isEmpty() || *target == "-") continue;
    for (const char* own : {WorkingFileName, ProtocolLogFileName, SettingsFileName}) {
      if (!sameFile(*target, own)) continue;
      fail(QStringLiteral("%1 ist dieselbe Datei wie %2 im Arbeitsverzeichnis")
               .arg(QFile::decodeName(*target), QLatin1String(own)));
      return UsageError;
    }
  }
  if (request_.command != Command::ReadFlash) return Success;
  // Checked before the "F": a read-out that cannot be kept is not asked for.
  for (const QByteArray* target : {&request_.output, &request_.csv}) {
    if (target->isEmpty() || *target == "-") continue;
    if (const auto why = whyNotWritable(*target)) {
      fail(QStringLiteral("%1 kann nicht geschrieben werden: %2").arg(QFile::decodeName(*target), *why));
      return FileFailed;
    }
  }
  return Success;
}

void Run::fail(const QString& message) {
  if (progressShown_) std::fputc('\n', err_);
  progressShown_ = false;
  std::fprintf(err_, "velmar-cli: %s\n", message.toLocal8Bit().constData());
}

void Run::finish(int code) {
  if (done_) return;
  done_ = true;
  // The run has ended, and so has everything it tells. What the link, the
  // series or the alarm program still say (a tick already queued, the port
  // taken for gone when the drain has read the last bytes before it) is not
  // this run's, and is not told.
  link_.disconnect(this);
  monitor_.disconnect(this);
  monitor_.removeSink(this);
  publishers_.disconnect(this);
  readOutTimer_.stop();
  link_.stopTicking();
  monitor_.stop();
  link_.holdDispatch(true);   // nothing completed from now on is stored or printed
  link_.stopBeforeLeaving();  // an error after the "F" went out
  publishers_.finish();       // then what is queued goes to the broker, at most 2 s
  if (code == Success && progress_ && !summary_.isEmpty()) {
    // In place of the progress line, and at least as long, so none of it is left.
    const QByteArray line = summary_.toLocal8Bit();
    std::fprintf(err_, "\r%-*s\n", progressShown_ ? progressWidth_ : 0, line.constData());
  } else if (progressShown_) {
    std::fputc('\n', err_);
  }
  std::fflush(out_);
  // Later, so that a run that ends in start() still ends inside the event loop.
  QTimer::singleShot(0, this, [this, code] { emit finished(code); });
}

void Run::start() {
  clock_.start();
  if (request_.command == Command::Help) {
    std::fputs(usage().c_str(), out_);
    return finish(Success);
  }
  if (request_.command == Command::Version) {
    std::fputs("velmar-cli " VELMAR_VERSION "\n", out_);
    return finish(Success);
  }
  if (request_.command == Command::ListPorts) {
    for (const QString& line : describeSerialPorts()) std::fprintf(out_, "%s\n", line.toLocal8Bit().constData());
    return finish(Success);
  }
  if (const int code = prepareFiles(); code != Success) return finish(code);
  // The settings are read, never written: the window's file stays as it is.
  const IniFile settingsFile(QString::fromLatin1(SettingsFileName));
  const LinkSettings settings = readLinkSettings(settingsFile);
  const QString portName = request_.port.value_or(settings.comPort);
  const int baud = request_.baud.value_or(settings.baudRate);
  archiveFolder_ = archiveFolder(settingsFile, QStringLiteral("."));
  portName_ = portName;
  loggerName_ = loggerName(settingsFile, QDir::currentPath());
  const QuantitySetting quantity = readQuantity(settingsFile);
  quantity_ = quantity.quantity;
  if (!quantity.error.isEmpty() && (request_.scaled || !request_.csv.isEmpty()))
    fail(QStringLiteral("[Messgroesse]: %1; %2")
             .arg(quantity.error, request_.command == Command::Export
                                      ? QStringLiteral("die Werte der Auslesungen ohne Eintrag bleiben roh.")
                                      : QStringLiteral("die Werte bleiben roh.")));
  else if (request_.scaled && !quantity_)
    fail(QStringLiteral("--scaled: %1 hat keinen Abschnitt [Messgroesse]; die Werte bleiben roh.")
             .arg(shown(SettingsFileName)));
  if (request_.command == Command::Archive) return finish(printArchive());
  if (request_.command == Command::Export) return finish(exportLongView());
  if (request_.command == Command::Verify) return finish(verifyReadOuts());
  if (request_.command == Command::Status) {
    // Told without the logger: the log says it.
    const QString told = lastToldFromLog(QString::fromLatin1(ProtocolLogFileName));
    std::fprintf(
        out_, "%s\n",
        (told.isEmpty() ? QStringLiteral("protok.txt nennt keinen Befehl, der den Logger verändert hat.") : told)
            .toLocal8Bit()
            .constData());
    std::fflush(out_);
  }
  if (link_.open(portName, baud) != SerialPort::Opened) {
    QString settingsNote;
    if (!request_.port) {
      const QString path = shown(SettingsFileName);
      if (settings.unreadable)
        settingsNote = QStringLiteral(" (%1 konnte nicht gelesen werden: %2)").arg(path, *settings.unreadable);
      else if (!QFile::exists(QString::fromLatin1(SettingsFileName)))
        settingsNote = QStringLiteral(" (keine %1: der Vorgabe-Anschluss wurde versucht; --port angeben)").arg(path);
    }
    fail(QStringLiteral("Kann COM-Port nicht öffnen ! Anschluss: %1 – %2%3")
             .arg(portName, link_.port().errorText(), settingsNote));
    return finish(PortFailed);
  }
  waiting_ = Waiting::Drain;
  switch (request_.command) {
    case Command::ReadFlash:
      // Connected while the read-out streams in: the stored one is published at once.
      configurePublishers(settingsFile);
      send(command::ReadFlash);
      waiting_ = Waiting::Answer;
      break;
    case Command::Monitor:
    case Command::Measure:
      waiting_ = Waiting::Answer;
      if (request_.everyMs) {
        if (const int code = startSeries(settingsFile); code != Success) return finish(code);
      } else {
        send(command::Measure);
      }
      break;
    case Command::Status:
    case Command::ReadRam:
      send(command::ReadRam);
      waiting_ = Waiting::Answer;
      break;
    case Command::SetClock: link_.setClock(); break;
    case Command::Start: send(request_.startCommand); break;
    case Command::Stop: send(command::StopTraffic); break;
    case Command::Erase: send(command::EraseFlash); break;
    case Command::ListPorts:
    case Command::Archive:
    case Command::Export:
    case Command::Verify:
    case Command::Help:
    case Command::Version: break;
  }
  link_.startTicking();
}

void Run::send(const Bytes& command) { link_.send(command); }

// A command that asks for no answer, and the stop after a read-out, end the
// run once they have left the port.
void Run::onWritten(const Bytes& command, bool dropped) {
  if (command == command::ReadFlash) readOutClock_.start();
  if (waiting_ != Waiting::Drain || link_.session().commandWaiting()) return;
  if (dropped) return;  // the unplug is told by the link state
  link_.waitUntilSent();
  finish(exitAfterDrain_);
}

// The series' settings from velmar.ini, what cannot work told: the
// quantity, the alarm delay and dead band, and the program (--on-limit in
// place of [Alarm] befehl=).
MonitorSettings Run::seriesSettings(const IniFile& settingsFile) {
  MonitorSettings settings{quantity_, {}, request_.onLimit};
  const LimitRuleSetting rule = readLimitRule(settingsFile);
  if (rule.error) fail(*rule.error);
  settings.rule = rule.rule;
  if (settings.alarmCommand.isEmpty()) {
    const AlarmCommandLine command = readAlarmCommand(settingsFile);
    if (command.error) fail(*command.error);
    settings.alarmCommand = command.command;
  }
  if (!settings.alarmCommand.isEmpty() && (!quantity_ || !quantity_->hasLimits()))
    fail(QStringLiteral("%1: [Messgroesse] setzt keine Grenzen; es startet erst, wenn welche gesetzt sind.")
             .arg(settings.alarmCommand.front()));
  return settings;
}

int Run::startSeries(const IniFile& settingsFile) {
  SeriesFileTarget file;
  if (!request_.csv.isEmpty()) file = {SeriesFileTarget::Kind::Given, request_.csv};
  configurePublishers(settingsFile);
  // The publishers first: the point that ends a --count run reaches them
  // before this run's own sink ends it.
  monitor_.addSink(&publishers_);
  monitor_.addSink(this);
  if (!monitor_.start(*request_.everyMs, seriesSettings(settingsFile), file)) return FileFailed;
  if (request_.readOutAt) scheduleReadOut();
  return Success;
}

// [MQTT] and [Prometheus], under the logger's name, files taken from the working directory.
void Run::configurePublishers(const IniFile& settingsFile) {
  publishers_.configure(settingsFile, loggerName(settingsFile, QDir::currentPath()), QDir::currentPath());
}

// The next read-out at --read-out's time, today or tomorrow.
void Run::scheduleReadOut() {
  const QDateTime now = QDateTime::currentDateTime();
  QDateTime next(now.date(), *request_.readOutAt);
  if (next <= now.addSecs(1)) next = next.addDays(1);
  readOutTimer_.start(std::chrono::milliseconds(now.msecsTo(next)));
}

// A read-out of the monitor: stored and archived as read-flash stores it,
// told on stdout and published; what failed is told, and watching goes on.
void Run::storeDailyReadOut(const LoggerLink::ReadOut& readOut) {
  const StoredReadOut stored = storeAndTell(readOut, {.archiveFolder = archiveFolder_});
  if (!readOut.endMarkSeen) fail(readOutWithoutEndMarkText(readOut.bytes.size()));
  std::fprintf(out_, "%s %s\n", timeOfDayText(QDateTime::currentDateTime()).toLocal8Bit().constData(),
               readOutSummary(stored, readOut.bytes.size(), readOutSeconds()).toLocal8Bit().constData());
  std::fflush(out_);
}

// A read-out stored as read-flash and the monitor both store it, in the
// working directory with the logger's name, port and quantity: what failed
// is told, and what was stored is published.
StoredReadOut Run::storeAndTell(const LoggerLink::ReadOut& readOut, ReadOutTargets targets) {
  targets.workingDirectory = QStringLiteral(".");
  targets.quantity = quantity_;
  targets.loggerName = loggerName_;
  targets.port = portName_;
  const StoredReadOut stored = storeReadOut(readOut.bytes, targets);
  for (const StoreFailure& failure : stored.failures)
    fail(QStringLiteral("%1 konnte nicht %2 werden: %3").arg(shown(failure.path), failure.failed, failure.reason));
  if (stored.workingFileWritten) publishers_.readOutStored(stored, readOut.bytes.size(), quantity_);
  return stored;
}

// Since the "F" went out.
double Run::readOutSeconds() const { return readOutClock_.isValid() ? double(readOutClock_.elapsed()) / 1000.0 : 0.0; }

bool Run::reloadSettings() {
  if (done_ || !monitor_.running()) return false;
  const IniFile settingsFile(QString::fromLatin1(SettingsFileName));
  const QuantitySetting quantity = readQuantity(settingsFile);
  if (quantity.error.isEmpty())
    quantity_ = quantity.quantity;
  else
    fail(QStringLiteral("[Messgroesse]: %1; die bisherige Messgröße gilt weiter.").arg(quantity.error));
  archiveFolder_ = archiveFolder(settingsFile, QStringLiteral("."));
  loggerName_ = loggerName(settingsFile, QDir::currentPath());
  fail(QStringLiteral("%1 neu gelesen; es gilt ab dem nächsten Messwert.").arg(shown(SettingsFileName)));
  monitor_.change(seriesSettings(settingsFile));
  configurePublishers(settingsFile);
  return true;
}

// One line a point, written whole and at once on stdout (the monitor
// appends it to the --csv file). A stdout that takes no more (the terminal
// gone) ends the series, with the stop sent. Unattended, stdout (the
// journal) gets the crossings and read-outs only.
void Run::takePoint(const MonitorPoint& point) {
  if (request_.command == Command::Monitor) return;
  const QByteArray line =
      seriesLine(point.time, point.raw, point.quantity, request_.everyMs && *request_.everyMs < 1000);
  if (std::fprintf(out_, "%s\n", line.constData()) < 0 || std::fflush(out_) != 0) {
    fail(QStringLiteral("stdout konnte nicht geschrieben werden: %1").arg(systemErrorText(errno)));
    return finish(FileFailed);
  }
  // A file with lines missing is a file that could not be written.
  if (request_.count && ++points_ >= *request_.count)
    finish(monitor_.file() && monitor_.file()->missingTotal() > 0 ? FileFailed : Success);
}

void Run::takeCrossing(const LimitCrossing& crossing, const Quantity& quantity) {
  if (request_.command != Command::Monitor) return;  // stdout is the series' data
  std::fprintf(out_, "%s %s\n", timeOfDayText(crossing.time).toLocal8Bit().constData(),
               crossingText(quantity, crossing).toLocal8Bit().constData());
  std::fflush(out_);
}

// Any way out but Ctrl+C: the series' closing record, the queue handed to
// the broker, and the stop a read-out still owes, which has left the port
// when this returns.
void Run::leave() {
  monitor_.stop();
  link_.stopBeforeLeaving();
  publishers_.finish();
}

// The archive's table: tab-separated on stdout as a person reads it (a
// tab, a line end or a backslash in a cell escaped), or as CSV for a
// spreadsheet (numbers only, semicolons, CRLF, UTF-8 with a byte-order
// mark, as the other exports) to --csv.
int Run::printArchive() {
  if (!archiveFolder_) {
    fail(QStringLiteral("Die Archivierung ist aus ([Archiv] ordner= ist leer)."));
    return UsageError;
  }
  const QStringList files = archiveFiles(*archiveFolder_);
  const bool toCsv = !request_.csv.isEmpty() && request_.csv != "-";
  QByteArray csv = archiveCsvStart(quantity_);
  if (!toCsv) std::fprintf(out_, "%s\n", tabSeparatedLine(archiveHeader()).toLocal8Bit().constData());
  for (const QString& file : files) {
    const ArchiveRow row = archiveRow(file, quantity_);
    // An archive folder shared by several loggers: each row names its own, from its record.
    if (!request_.logger.isEmpty() && row.logger != request_.logger) continue;
    if (toCsv)
      csv += archiveCsvLine(archiveCsvCells(row, quantity_));
    else
      std::fprintf(out_, "%s\n", tabSeparatedLine(archiveCells(row, quantity_)).toLocal8Bit().constData());
  }
  if (!toCsv) return Success;
  if (const auto error = writeFileAtomically(request_.csv, csv.constData(), csv.size())) {
    fail(QStringLiteral("%1 konnte nicht geschrieben werden: %2").arg(QFile::decodeName(request_.csv), *error));
    return FileFailed;
  }
  return Success;
}

// What `produce` writes, on stdout; false, told on stderr, when it fails.
bool Run::writeToStdout(const std::function<bool(QIODevice&)>& produce) {
  QFile out;
  if (out.open(out_, QIODevice::WriteOnly) && produce(out) && out.flush()) return true;
  fail(QStringLiteral("stdout konnte nicht geschrieben werden: %1").arg(out.errorString()));
  return false;
}

// The given read-outs as one CSV, each dated by its read-out time (from its
// name, else its modification time), the samples two of them share once.
int Run::exportLongView() {
  std::vector<ReadOutFile> files;
  for (const QByteArray& input : request_.inputs) {
    if (request_.csv != "-" && sameFile(input, request_.csv)) {
      fail(QStringLiteral("%1 ist zugleich Eingabe und Ziel").arg(QFile::decodeName(input)));
      return UsageError;
    }
    files.push_back(readOutFile(nameFromBytes(input), quantity_));  // opened by its bytes, UTF-8 or not
  }
  LongView view;
  try {
    view = joinReadOuts(std::move(files));
  } catch (const std::bad_alloc&) {
    fail(QStringLiteral("Für diese Auslesungen reicht der freie Speicher nicht."));
    return FileFailed;
  }
  if (!view.problems.isEmpty()) {  // nothing is written from part of what was asked for
    for (const QString& problem : view.problems) fail(problem + QStringLiteral(" – nicht lesbar"));
    return UsageError;
  }
  if (!view.clashes.empty()) {  // nor a time axis that would run back
    for (const TimeClash& clash : view.clashes)
      fail(QStringLiteral("%1 überschneidet zeitlich %2, ohne dessen Werte fortzusetzen (ein zweiter Logger oder eine "
                          "falsch gehende Uhr)")
               .arg(clash.path, clash.with));
    fail(QStringLiteral("Nichts exportiert: nur Auslesungen, die zeitlich aufeinander folgen, ergeben einen Verlauf."));
    return UsageError;
  }
  if (const QStringList others = partsInOtherUnits(view.parts); !others.isEmpty()) {
    for (const QString& other : others)
      fail(QStringLiteral("%1 wurde in einer anderen Messgröße oder Einheit ausgelesen als %2")
               .arg(other, view.parts.front().path));
    fail(QStringLiteral("Nichts exportiert: eine Spalte hält nur Werte einer Einheit."));
    return UsageError;
  }
  // Each read-out's values in its own quantity, as its record keeps it.
  const std::optional<Quantity> quantity = csvQuantity(view.parts, quantity_);
  const std::vector<CsvSource> sources = csvSources(view.parts);
  const auto write = [&](QIODevice& out) {
    return writeSamplesCsv(view.index->bytes(), out, view.times, quantity, {}, sources);
  };
  if (request_.csv == "-") return writeToStdout(write) ? Success : FileFailed;
  if (const auto error = writeAtomically(request_.csv, write)) {
    fail(QStringLiteral("%1 konnte nicht geschrieben werden: %2").arg(QFile::decodeName(request_.csv), *error));
    return FileFailed;
  }
  return Success;
}

// Each read-out against its record and its link in the chain, one line a
// problem on stdout. Named files are looked at in their own folders, whose
// other records are read only to walk the chain.
int Run::verifyReadOuts() {
  std::vector<ArchiveProblem> problems;
  if (request_.inputs.isEmpty()) {
    if (!archiveFolder_) {
      fail(QStringLiteral("Die Archivierung ist aus ([Archiv] ordner= ist leer); die zu prüfenden Dateien angeben."));
      return UsageError;
    }
    problems = verifyArchive(*archiveFolder_);
  } else {
    std::vector<std::pair<QString, QStringList>> folders;  // in the order first named
    for (const QByteArray& input : request_.inputs) {
      const QString path = nameFromBytes(input);  // opened by its bytes, UTF-8 or not
      const QString folder = QFileInfo(path).absolutePath();
      const auto same = std::find_if(folders.begin(), folders.end(), [&](const auto& f) { return f.first == folder; });
      if (same == folders.end())
        folders.push_back({folder, {path}});
      else
        same->second << path;
    }
    for (const auto& [folder, paths] : folders) {
      const std::vector<ArchiveProblem> found = verifyArchive(folder, paths);
      problems.insert(problems.end(), found.begin(), found.end());
    }
  }
  for (const ArchiveProblem& problem : problems) std::fprintf(out_, "%s\n", problem.text.toLocal8Bit().constData());
  return problems.empty() ? Success : NotWhole;
}

void Run::interrupt() {
  // A read-out already stored ends as it is: its stop is on its way.
  if (done_ || (request_.command == Command::ReadFlash && waiting_ == Waiting::Drain)) return;
  // Whatever is still coming is not stored: Flash.tmp stays as it was, and
  // finish() sends the stop the "F" owes.
  finish(Interrupted);
}

void Run::takeReadOut(const LoggerLink::ReadOut& readOut) {
  if (request_.command == Command::Monitor) return storeDailyReadOut(readOut);
  if (waiting_ != Waiting::Answer) return;
  ReadOutTargets targets{.archiveFolder = request_.archive ? archiveFolder_ : std::nullopt};
  if (request_.output != "-") targets.output = request_.output;
  if (request_.csv != "-") targets.csv = request_.csv;
  const StoredReadOut stored = storeAndTell(readOut, std::move(targets));
  // A lost archive copy or record changes nothing else: what was asked for is there.
  int code =
      std::any_of(stored.failures.begin(), stored.failures.end(),
                  [](const StoreFailure& failure) {
                    return failure.of != StoreFailure::Of::ArchiveCopy && failure.of != StoreFailure::Of::ArchiveRecord;
                  })
          ? FileFailed
          : Success;
  if (code == Success && request_.csv == "-" && !writeToStdout([&](QIODevice& out) {
        return stored.index && writeSamplesCsv(readOut.bytes, out, stored.times, quantity_);
      }))
    code = FileFailed;
  if (code == Success && request_.output == "-" &&
      std::fwrite(readOut.bytes.data(), 1, readOut.bytes.size(), out_) != readOut.bytes.size()) {
    fail(QStringLiteral("stdout konnte nicht geschrieben werden: Schreiben fehlgeschlagen"));
    code = FileFailed;
  }
  // Stored all the same: a completely full flash has no end mark.
  if (code == Success && !readOut.endMarkSeen) {
    fail(readOutWithoutEndMarkText(readOut.bytes.size()));
    code = ReadOutWithoutEndMark;
  }
  // Told on a terminal once the stop has left the port, as the run's last line.
  if (code == Success) summary_ = readOutSummary(stored, readOut.bytes.size(), readOutSeconds());
  // The link has queued the stop; the run ends once it has left the port.
  waiting_ = Waiting::Drain;
  exitAfterDrain_ = code;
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
  // A rate over less than 0.2 s says nothing (an instant read would show 262144000 B/s).
  const qint64 reading = now - firstByteAt_;
  const QByteArray rate =
      reading < 200 ? QByteArray("         –") : QByteArray::number(lastInput_ * 1000.0 / double(reading), 'f', 0);
  const int width = std::fprintf(err_, "\r%9d Bytes  %10s B/s  letztes Byte vor %4.1f s ", lastInput_, rate.constData(),
                                 (now - lastByteAt_) / 1000.0);
  progressWidth_ = std::max(progressWidth_, width - 1);
  std::fflush(err_);
  progressShown_ = true;
}

}  // namespace velmar::cli
