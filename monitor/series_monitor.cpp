#include "monitor/series_monitor.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include "core/alarm_command.h"
#include "core/free_name.h"
#include "link/logger_link.h"

namespace velmar {

SeriesMonitor::SeriesMonitor(LoggerLink& link, QObject* parent) : QObject(parent), series_(link) {
  connect(&series_, &MeasurementSeries::point, this, &SeriesMonitor::takePoint);
}

SeriesMonitor::~SeriesMonitor() {
  // The series' closing record while the link's log is still there; the
  // sinks may be gone already and are told nothing.
  sinks_.clear();
  stop();
}

void SeriesMonitor::addSink(MonitorSink* sink) {
  if (std::find(sinks_.begin(), sinks_.end(), sink) == sinks_.end()) sinks_.push_back(sink);
}

void SeriesMonitor::removeSink(MonitorSink* sink) { std::erase(sinks_, sink); }

bool SeriesMonitor::start(int intervalMs, MonitorSettings settings, SeriesFileTarget file) {
  if (!prepare(intervalMs, std::move(settings), std::move(file))) return false;
  series_.start(intervalMs);
  return true;
}

bool SeriesMonitor::prepare(int intervalMs, MonitorSettings settings, SeriesFileTarget file) {
  stop();
  settings_ = std::move(settings);
  target_ = std::move(file);
  intervalMs_ = intervalMs;
  data_.clear();
  if (!openFile() && target_.kind == SeriesFileTarget::Kind::Given) return false;
  watch_ = LimitWatch(settings_.quantity, settings_.rule);
  setAlarmCommand(settings_.alarmCommand);
  running_ = true;
  for (MonitorSink* sink : sinks_) sink->seriesStarted(intervalMs_);
  return true;
}

void SeriesMonitor::stop() {
  if (!running_) return;
  running_ = false;
  series_.stop();
  forgetEmptyFile();
  for (MonitorSink* sink : std::vector(sinks_)) sink->seriesEnded();
}

void SeriesMonitor::change(MonitorSettings settings) {
  const bool newFile = !sameSeriesColumns(settings_.quantity, settings.quantity);
  settings_ = std::move(settings);
  if (!running_) return;
  if (newFile && target_.kind != SeriesFileTarget::Kind::None) {
    forgetEmptyFile();
    openFile();
    emit fileChanged(fileShown());
  }
  watch_.change(settings_.quantity, settings_.rule);
  setAlarmCommand(settings_.alarmCommand);
}

// A new file for the series' quantity as the target says; false when there is none.
bool SeriesMonitor::openFile() {
  file_.reset();
  switch (target_.kind) {
    case SeriesFileTarget::Kind::None: return true;
    case SeriesFileTarget::Kind::NewInFolder: {
      // A new name each time, even for a second start within the same second,
      // claimed so that no other series takes it meanwhile.
      const QString name = seriesFileName(QDateTime::currentDateTime());
      const ClaimedName claimed = claimFreeName(target_.path + '/' + QFile::encodeName(name));
      if (claimed.error && QFileInfo::exists(QFile::decodeName(claimed.path))) {
        // Every numbered name is another series' file.
        emit fileUnavailable(QFile::decodeName(claimed.path), *claimed.error);
        return false;
      }
      // A name that could not be claimed (a full or read-only folder) is
      // tried again at each point, like a file that stops taking lines.
      file_.emplace(claimed.path, settings_.quantity);
      return true;
    }
    case SeriesFileTarget::Kind::Given: {
      // An existing file of another quantity keeps its lines as they are.
      const std::optional<QByteArray> path = seriesPathFor(target_.path, settings_.quantity);
      if (!path) {
        emit fileUnavailable(
            QFile::decodeName(target_.path),
            QStringLiteral("alle Namen mit _2 bis _%1 gehören zu anderen Messgrößen").arg(MostNumberedNames));
        return false;
      }
      if (*path != target_.path) emit fileMoved(QFile::decodeName(target_.path), QFile::decodeName(*path));
      file_.emplace(*path, settings_.quantity);
      return true;
    }
  }
  return false;
}

// A claimed file stays only once a point is in it; the name is let go
// either way, so no later stop touches a file of that name that another
// series has claimed since.
void SeriesMonitor::forgetEmptyFile() {
  if (file_ && target_.kind == SeriesFileTarget::Kind::NewInFolder) {
    const QString path = QFile::decodeName(file_->path());
    if (QFileInfo(path).isFile() && QFileInfo(path).size() == 0) QFile::remove(path);
  }
  file_.reset();
}

bool SeriesMonitor::alarmRunning() const { return alarm_ && alarm_->running(); }

QString SeriesMonitor::fileShown() const {
  return file_ ? QDir::toNativeSeparators(QFile::decodeName(file_->path())) : QStringLiteral("keine");
}

// A series without limits gets its program too: limits set while it runs
// count from the next point. A program still running runs on; the next
// crossing starts the new one.
void SeriesMonitor::setAlarmCommand(const QStringList& command) {
  const Quantity quantity = settings_.quantity.value_or(Quantity{});
  if (alarm_ && !alarm_->running() && command.isEmpty()) {
    delete alarm_;
    alarm_ = nullptr;
  }
  if (!alarm_ && command.isEmpty()) return;
  if (!alarm_) {
    alarm_ = new AlarmCommand(command, quantity, this);
    connect(alarm_, &AlarmCommand::failed, this, &SeriesMonitor::alarmFailed);
    connect(alarm_, &AlarmCommand::skipped, this, &SeriesMonitor::alarmSkipped);
  }
  alarm_->setCommand(command);
  alarm_->setQuantity(quantity);
}

void SeriesMonitor::takePoint(const SeriesPoint& point) {
  if (!running_) return;
  const std::optional<Quantity>& quantity = settings_.quantity;
  if (file_) {
    // A line that cannot be written is missing from the file, and the next
    // point tries again.
    const auto change = file_->append(seriesLine(point.time, point.value, quantity, intervalMs_ < 1000), point.time);
    if (change != SeriesFileWriter::Change::None) emit fileStateChanged(change, file_->stateText());
  }
  MonitorPoint taken{point.time, point.value, quantity};
  if (point.value && quantity) taken.side = quantity->sideOf(*point.value);
  if (keepingPoints_) data_.add(taken);
  const auto crossing = watch_.take(point.time, point.value);
  if (crossing && alarm_) alarm_->run(*crossing);
  // A sink may end the series (velmar-cli after its last point) or detach
  // another; one detached meanwhile is told nothing more.
  const auto attached = [this](MonitorSink* sink) { return std::ranges::find(sinks_, sink) != sinks_.end(); };
  for (MonitorSink* sink : std::vector(sinks_)) {
    if (attached(sink)) sink->takePoint(taken);
    if (crossing && attached(sink)) sink->takeCrossing(*crossing, quantity.value_or(Quantity{}));
  }
}

}  // namespace velmar
