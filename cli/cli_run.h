#pragma once
// One velmar-cli command against the logger, on the same link as the
// window: the same bytes on the wire, the same read intervals and completion
// rules, the same capture into Flash.tmp and the same records in protok.txt.

#include <QElapsedTimer>
#include <QIODevice>
#include <QObject>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <optional>

namespace velmar {
class IniFile;
}

#include "cli/cli_request.h"
#include "core/quantity.h"
#include "flash/read_out_store.h"
#include "link/logger_link.h"
#include "monitor/publishers.h"
#include "monitor/series_monitor.h"

namespace velmar::cli {

// The documented exit codes.
enum ExitCode {
  Success = 0,
  NoAnswer = 1,
  NotWhole = 1,  // verify: a read-out or its record is not as it was archived
  PortFailed = 2,
  FileFailed = 3,
  ReadOutWithoutEndMark = 4,
  UsageError = 64,
  Interrupted = 130
};

class Run : public QObject, private MonitorSink {
  Q_OBJECT
 public:
  Run(Request request, std::FILE* out, std::FILE* err);
  void start();      // finished() follows, at once or later
  void interrupt();  // Ctrl+C: the stop goes out, nothing is stored
  // Any other way out (a signal, an error): the stop a read-out still owes
  // goes out and has left the port when this returns.
  void leave();
  // SIGHUP: a series takes velmar.ini anew, as daemons do; false: this run
  // has no series, and ends as on any other signal.
  bool reloadSettings();

 signals:
  void finished(int exitCode);

 private:
  void send(const Bytes& command);
  void onWritten(const Bytes& command, bool dropped);
  void takeReadOut(const LoggerLink::ReadOut& readOut);
  void showProgress(const SerialPort::QueueCounts& queues);
  void takePoint(const MonitorPoint& point) override;
  void takeCrossing(const LimitCrossing& crossing, const Quantity& quantity) override;
  void configurePublishers(const IniFile& settingsFile);
  void scheduleReadOut();
  void storeDailyReadOut(const LoggerLink::ReadOut& readOut);
  StoredReadOut storeAndTell(const LoggerLink::ReadOut& readOut, ReadOutTargets targets);
  double readOutSeconds() const;
  MonitorSettings seriesSettings(const IniFile& settingsFile);
  int startSeries(const IniFile& settingsFile);  // an exit code
  int printArchive();                            // an exit code
  int exportLongView();                          // an exit code
  int verifyReadOuts();                          // an exit code
  bool writeToStdout(const std::function<bool(QIODevice&)>& produce);
  void finish(int code);
  static QString shown(const QString& path);
  int prepareFiles();  // enters the working directory, checks the targets; an exit code
  void fail(const QString& message);

  Request request_;
  std::FILE* out_;
  std::FILE* err_;
  bool progress_;
  LoggerLink link_;
  std::optional<Quantity> quantity_;      // from velmar.ini: the unit of --scaled and of the CSV
  std::optional<QString> archiveFolder_;  // from velmar.ini; nothing: archiving is off
  QString portName_;                      // the port in use, for the archive record
  QString loggerName_;                    // [Logger] name=, for the archive record
  SeriesMonitor monitor_;                 // measure --every
  Publishers publishers_;                 // [MQTT] and [Prometheus]
  QTimer readOutTimer_;                   // monitor --read-out
  int points_ = 0;

  // What the run waits for: an answer to its command, or its last command
  // (the command itself, or the stop after a read-out) to leave the port.
  enum class Waiting { Answer, Drain } waiting_ = Waiting::Drain;
  int exitAfterDrain_ = Success;
  qint64 firstByteAt_ = 0, lastByteAt_ = 0;
  qint32 lastInput_ = 0;
  bool progressShown_ = false;
  int progressWidth_ = 0;       // of the longest progress line, in bytes
  QElapsedTimer readOutClock_;  // since the "F" went out
  QString summary_;             // of a read-out stored as asked
  bool logWarned_ = false;
  bool done_ = false;
  QElapsedTimer clock_;
};

}  // namespace velmar::cli
