#pragma once
// The watch on a live value, one for the window and velmar-cli alike: it
// runs the measurement series on the link, writes each point to the series
// file, keeps the points, judges them by the limits with the alarm delay
// and dead band, runs the alarm program, and hands every point and
// crossing to its sinks (monitor_sink.h). The front ends attach only what
// they alone have: the window its chart and the desktop notice, velmar-cli
// its lines on standard output.
//
// Settings may change while the series runs (the window's Messgröße…,
// velmar-cli on SIGHUP): they count from the next point. A value already
// outside new limits begins an excursion there. Values of another unit or
// scale would not fit the file's column, so they go on in a new file; new
// limits alone keep it.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

#include "core/limit_watch.h"
#include "core/quantity.h"
#include "core/series_file.h"
#include "link/measurement_series.h"
#include "monitor/monitor_point.h"
#include "monitor/monitor_sink.h"
#include "monitor/series_data.h"

namespace velmar {

class AlarmCommand;
class LoggerLink;

struct MonitorSettings {
  std::optional<Quantity> quantity;  // nothing: raw values, no limits
  LimitRule rule;
  QStringList alarmCommand;  // the program run at a crossing; empty: none
};

// Where the lines of a series go.
struct SeriesFileTarget {
  enum class Kind {
    None,
    // A new "Messreihe_<start>.csv" in the folder, claimed at the start and
    // at each change of unit; one that never got a line is removed again.
    NewInFolder,
    // This file, appended to; lines of another quantity go beside it, to
    // "…_2.csv", "…_3.csv", the first with their header or free.
    Given,
  };
  Kind kind = Kind::None;
  QByteArray path;  // the folder or the file, as the system names it
};

class SeriesMonitor : public QObject {
  Q_OBJECT

 public:
  explicit SeriesMonitor(LoggerLink& link, QObject* parent = nullptr);
  ~SeriesMonitor() override;

  void addSink(MonitorSink* sink);
  void removeSink(MonitorSink* sink);

  // Begins a series with its first point at once; false, told by
  // fileUnavailable(), when a given file has no name left for its quantity.
  bool start(int intervalMs, MonitorSettings settings, SeriesFileTarget file);
  // Everything start() does but the "M"s: the points then come only by takePoint().
  bool prepare(int intervalMs, MonitorSettings settings, SeriesFileTarget file);
  void stop();
  bool running() const { return running_; }

  // New settings for the points to come.
  void change(MonitorSettings settings);
  const MonitorSettings& settings() const { return settings_; }

  // One point of the series, as the link brings it.
  void takePoint(const SeriesPoint& point);

  const SeriesData& data() const { return data_; }
  // Whether the points are kept for data() (the window's chart); an
  // unattended monitor that runs for months keeps none.
  void setKeepingPoints(bool keeping) { keepingPoints_ = keeping; }
  // The file's name as shown to the user, or "keine".
  QString fileShown() const;
  const std::optional<SeriesFileWriter>& file() const { return file_; }
  // The alarm program of a crossing still runs: the next crossing starts none.
  bool alarmRunning() const;

 signals:
  // The series goes on in another file (a new unit), or in none.
  void fileChanged(const QString& shown);
  // A given file belongs to another quantity: the series goes to `path` instead.
  void fileMoved(const QString& asked, const QString& path);
  // No file could be had for the series (a full or read-only folder, every
  // numbered name another quantity's): it runs without one.
  void fileUnavailable(const QString& path, const QString& why);
  // Writing the file began to fail, or works again; `state` says how it goes.
  void fileStateChanged(velmar::SeriesFileWriter::Change change, const QString& state);
  // The alarm program could not start or failed; a crossing started none as it still ran.
  void alarmFailed(const QString& why);
  void alarmSkipped(const QString& what);

 private:
  bool openFile();
  void forgetEmptyFile();
  void setAlarmCommand(const QStringList& command);

  MeasurementSeries series_;
  std::vector<MonitorSink*> sinks_;
  MonitorSettings settings_;
  SeriesFileTarget target_;
  std::optional<SeriesFileWriter> file_;
  LimitWatch watch_;
  AlarmCommand* alarm_ = nullptr;
  SeriesData data_;
  int intervalMs_ = 0;
  bool running_ = false;
  bool keepingPoints_ = true;
};

}  // namespace velmar
